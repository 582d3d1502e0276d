#include "support/test_support.h"

#include <filesystem>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/fs.h"
#ifdef _WIN32
#include "base/text.h"
#include "base/win32.h"
#endif

std::string HostPath(const std::string& unixPath) {
#ifdef _WIN32
  // Wine maps the Unix root to drive Z:.
  std::string p = "Z:" + unixPath;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
#else
  return unixPath;
#endif
}

std::string TestData(const std::string& name) { return JoinPath(HostPath(VZ_TEST_DATA), name); }

namespace {
unsigned long ProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}
}  // namespace

std::string TempDir(const std::string& name) {
  // The process id keeps test runs that share the folder apart.
  auto dir = std::filesystem::temp_directory_path() / ("vz-test-" + std::to_string(ProcessId()) + "-" + name);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return PathText(dir);
}

#ifdef _WIN32
std::string HelperExe(const std::string& name) {
  // build/win/tests/x.exe -> build/win/helpers/name
  std::string tests = DirectoryPart(Narrow(Win32::ModulePath()));
  return JoinPath(JoinPath(DirectoryPart(tests), "helpers"), name);
}
#endif
