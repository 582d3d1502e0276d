#pragma once
// What the shell shows of the site client: the signed-in account, the
// client's version and the site's address.
#include <optional>
#include <string>

#include "app/tray.h"

namespace Program {
std::optional<MenuAccount> SignedInAccount();
std::string SiteVersion();
std::string SiteBase();
}  // namespace Program
