/*
 * Reduces the site client's state to what the tray menu shows.
 */
#include "app/site_view.h"

#include "app/beat_loop.h"
#include "site/site.h"

namespace Program {

std::optional<MenuAccount> SignedInAccount() {
  std::optional<Account> account = Site().Account.Get();
  if (!account) return std::nullopt;
  // An account that lacks a nickname or a Steam id still counts as signed in; the missing part
  // becomes empty.
  return MenuAccount{account->nickname.value_or(""), account->steam.value_or("")};
}

std::string SiteVersion() { return ::Site::Version(); }
std::string SiteBase() { return ::Site::Base(); }

}  // namespace Program
