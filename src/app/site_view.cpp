#include "app/site_view.h"

#include "build_config.h"

namespace Program {
std::optional<MenuAccount> SignedInAccount() { return std::nullopt; }
std::string SiteVersion() { return "1.0.0"; }
std::string SiteBase() { return BuildConfig::kSiteBase; }
void StartLogin() {}
}  // namespace Program
