// Both window hosts are not part of this build yet: the window cannot open,
// and closing it has nothing to do.
#include "ui/window.h"

namespace Ui {
void OpenEdgeWindow() {}
void CloseEdgeWindow() {}
}  // namespace Ui

namespace WebWindow {
bool Show(const std::string&) { return false; }
void Close() {}
}  // namespace WebWindow
