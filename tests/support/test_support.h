#pragma once
#include <string>

// Path of a file under tests/data, usable by the platform the test runs on.
std::string TestData(const std::string& name);
// A fresh, empty folder for one test (removed by the next call of the same name).
std::string TempDir(const std::string& name);
// A Unix path as the platform sees it (under Wine: drive Z:).
std::string HostPath(const std::string& unixPath);
#ifdef _WIN32
// A test helper program of the build: build/win/helpers/<name>.
std::string HelperExe(const std::string& name);
#endif
