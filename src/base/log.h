#pragma once
// The log file's line form and size rule, apart from the folder.
#include <ctime>
#include <string>
#include <string_view>

namespace Program {

inline constexpr long long kLogLimit = 262144;

// "yyyy-MM-dd HH:mm:ss text\r\n" for the given local time.
std::string FormatLogLine(const std::tm& local, std::string_view text);
// Appends one line to the file at `path`: deletes the file first when it is
// longer than kLogLimit. Serialised within the process; while another writer
// (another copy of the program) holds the file, the line is lost. Errors are
// swallowed.
void AppendLogLine(const std::string& path, std::string_view text);

}  // namespace Program
