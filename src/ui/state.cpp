#include "ui/state.h"

namespace Ui {

Shared<WindowState>& State() {
  static Shared<WindowState> state;
  return state;
}

}  // namespace Ui
