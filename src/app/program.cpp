#include "app/program.h"

int Program::Main(const std::vector<std::string>& args) { return 0; }
