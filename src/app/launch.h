#pragma once
// Starting another program directly (not through the shell).
#include <string>
#include <string_view>
#include <vector>

namespace Program {

// The command line that gives a program exactly these arguments under the
// usual Windows rules (CommandLineToArgvW): the program path first, then
// each argument, quoted where it holds a blank, a tab or a quotation mark.
std::wstring CommandLineFor(std::wstring_view program, const std::vector<std::wstring>& args);

// Starts the program with the arguments without waiting for it; the process
// handle is released at once. Throws
// IoError when the process cannot be started.
void StartDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace Program
