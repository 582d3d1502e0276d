// Without windows there is no Edge app window to watch.
#include "ui/hosts.h"

namespace Ui {
void StartEdgeWatcher() {}
}  // namespace Ui
