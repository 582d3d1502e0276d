/*
 * Gives the update check the WebView2 window's state and a detached start.
 */
#include "app/launch.h"
#include "app/update.h"
#include "ui/hosts_win.h"

namespace Program {

UpdateShell ProductUpdateShell() {
  return {[] { return WebWindow::Handle.load() != nullptr; }, StartDetached};
}

}  // namespace Program
