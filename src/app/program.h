#pragma once
#include <string>
#include <vector>

struct Program {
  static int Main(const std::vector<std::string>& args);
};
