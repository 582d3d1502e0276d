#include "support/test_support.h"

#include <filesystem>

#include "base/fs.h"

std::string TestData(const std::string& name) {
#ifdef _WIN32
  // Wine maps the Unix root to drive Z:.
  return JoinPath(std::string("Z:") + VZ_TEST_DATA, name);
#else
  return JoinPath(VZ_TEST_DATA, name);
#endif
}

std::string TempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("vz-test-" + name);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return PathText(dir);
}
