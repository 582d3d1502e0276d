#pragma once
// Choice of the install folder: the first of three candidate bases where a
// "VelkZintor" folder can be created and a probe file written and deleted.
#include <string>
#include <string_view>
#include <vector>

namespace Program {

struct DirCandidates {
  std::string localAppData;  // empty when unknown
  std::string temp;          // the user's temporary folder
  std::string exeDir;        // folder of the running executable, or empty
};

// The platform's candidates (local app data, temporary folder, exe folder).
DirCandidates InstallDirCandidates();

// Rooted: begins with "\" or "/", or with a drive letter and ":".
bool IsRootedPath(std::string_view path);
std::string ChooseInstallDirFrom(const DirCandidates& c);
std::string ChooseInstallDir();

}  // namespace Program
