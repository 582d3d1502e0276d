#pragma once
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

// Path of a file under tests/data, usable by the platform the test runs on.
std::string TestData(const std::string& name);
// A fresh, empty folder for one test (removed by the next call of the same name).
std::string TempDir(const std::string& name);
// A Unix path as the platform sees it (under Wine: drive Z:).
std::string HostPath(const std::string& unixPath);
#ifdef _WIN32
// Polls `condition` every 50 ms for up to `ms`; its last answer.
template <class F>
bool WaitFor(F condition, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (condition()) return true;
    ::Sleep(50);
  }
  return condition();
}
// A test helper program of the build: build/win/helpers/<name>.
std::string HelperExe(const std::string& name);
#endif
