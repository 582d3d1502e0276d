/*
 * Catches exceptions of every type, so that a failing mode still yields an exit code.
 */
#include "app/program.h"

#include "base/error.h"

namespace Program {

int RunGuarded(const std::function<int()>& mode) {
  try {
    return mode();
  } catch (...) {
    Log("сбой: " + CurrentErrorType() + ": " + CurrentErrorMessage());
    return 1;
  }
}

}  // namespace Program
