#pragma once
// Running processes: by image name, and the executable of one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Processes {

// Whether the image file name ("CS2.EXE") names the process `name` ("cs2"):
// the file name without a trailing ".exe", both compared ignoring case.
bool NameIs(std::string_view exeFile, std::string_view name);

// Ids of the running processes called `name`, in the order the system lists
// them. Empty when the list cannot be taken.
std::vector<uint32_t> IdsNamed(std::string_view name);

}  // namespace Processes

namespace GameFiles {

// Full path of the process's executable in Win32 form; none when unreadable.
std::optional<std::string> ProcessPath(uint32_t pid);

}  // namespace GameFiles
