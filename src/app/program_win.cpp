#include "app/program.h"

namespace Program {

int Main(const std::vector<std::string>& args) {
  (void)args;
  return 0;
}

}  // namespace Program
