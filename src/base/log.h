#pragma once
// The log file's line form and size rule, apart from the folder.
#include <ctime>
#include <string>
#include <string_view>

namespace Program {

inline constexpr long long kLogLimit = 262144;
// Longest line in bytes, stamp and CR LF included.
inline constexpr size_t kLogLineLimit = 4096;

// "yyyy-MM-dd HH:mm:ss text\r\n" for the given local time. A text too long
// for kLogLineLimit is cut on a character boundary and ends with "…".
std::string FormatLogLine(const std::tm& local, std::string_view text);
// Appends one line to the file at `path`: deletes the file first when it is
// longer than kLogLimit, and writes nothing when that fails. Serialised
// within the process and, by a named mutex, with the program's other copies
// (installer, updater, running client); while another writer holds the file
// all the same, the line is lost. Errors are swallowed.
void AppendLogLine(const std::string& path, std::string_view text);

// Held while a line is written: other copies of the program wait for it.
// Waits a short while at most; Held() is false when it did not get the lock.
class LogFileLock {
 public:
  LogFileLock();
  ~LogFileLock();
  LogFileLock(const LogFileLock&) = delete;
  LogFileLock& operator=(const LogFileLock&) = delete;
  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace Program
