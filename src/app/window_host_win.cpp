// What the window's server and state are given by the rest of the client.
#include "app/beat_loop.h"
#include "app/program_win.h"
#include "app/resources.h"
#include "app/tray.h"
#include "app/tray_win.h"
#include "site/site.h"
#include "steam/features.h"
#include "steam/game.h"
#include "steam/steam.h"
#include "ui/hosts_win.h"
#include "ui/server.h"
#include "ui/state.h"

namespace Program {

// Fills three sets of callables for the window's layer: what the state is read from, what the host
// windows need, and what the server serves. The server is started last, so that its state and
// shell are in place before a request can arrive.
void StartWindowServer() {
  Ui::StateSources sources;
  // The lambdas ask again on each call, so the state follows Steam, the game and the account; the
  // version is copied once.
  sources.steamId = [] { return Probe::SteamId(); };
  sources.personaName = [](const std::string& id) { return Probe::PersonaName(id); };
  sources.steamPath = [] { return Probe::SteamPath(); };
  sources.gameRunning = [] { return Checks::FindGame().has_value(); };
  sources.features = [] { return Probe::Features(); };
  sources.account = [] { return Site().Account.Get(); };
  sources.waitingLogin = [] { return IsWaitingLogin(); };
  sources.version = ::Site::Version();
  Ui::UseStateSources(std::move(sources));

  Ui::HostShell shell;
  shell.signedIn = [] { return Site().Account.Get().has_value(); };
  shell.openUrl = [](const std::string& url) { OpenUrl(url); };
  shell.releaseMemory = [] { ReleaseMemory(); };
  shell.largeIcon = [] { return LoadWindowIcon(); };
  shell.smallIcon = [] { return LoadStateIcon("ok"); };
  Ui::SetHostShell(std::move(shell));

  Ui::ServerHost host;
  host.version = ::Site::Version();
  host.siteBase = ::Site::Base();
  host.openUrl = [](const std::string& url) { OpenUrl(url); };
  // This only posts to the tray window, so the closing happens on that window's thread, whichever
  // thread asks.
  host.closeWindow = [] { PostCloseWindow(); };
  host.startLogin = [] { StartLogin(); };
  host.logout = [] { Logout(); };
  host.state = [] { return Ui::StateJson(); };
  host.avatarFile = [] { return Ui::AvatarFile(); };
  for (size_t i = 0; i < Resources::kCount; ++i) host.resourceNames.emplace_back(Resources::kEntries[i].name);
  // Hands out a view into the embedded table without copying; the bytes last as long as the
  // process.
  host.resource = [](std::string_view name) -> std::optional<std::string_view> {
    if (const Resources::Entry* e = Resources::Find(name)) return e->Bytes();
    return std::nullopt;
  };
  Ui::Start(std::move(host));
}

}  // namespace Program
