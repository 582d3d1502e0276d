#pragma once
// Self-install, autostart, the uninstall entry and the uninstall: what is
// written and started, apart from the Win32 calls (install_win.cpp).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Program {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValue[] = L"Velk Zintor";
inline constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelkZintor";

// One registry value: REG_SZ text or REG_DWORD number.
struct RegValue {
  std::string name;
  std::variant<std::string, uint32_t> data;
};

// The autostart value: the installed file in double quotes, no arguments.
std::string RunValueData(std::string_view exePath);
// The ten values of the uninstall key, in the order they are written.
std::vector<RegValue> UninstallEntryValues(std::string_view exePath, std::string_view dir, std::string_view version,
                                           std::string_view siteBase, uint64_t exeBytes);

// Writes the uninstall key of the current user (Windows only). Throws.
void WriteUninstallEntry();

// Arguments of the installed copy's start: "--show" unless this is an
// update that does not keep the window open.
std::vector<std::string> RelaunchArgs(bool update, bool keepWindow);

// The copy over the installed file: retried after 250 ms on an input/output
// error (the file in use, a sharing violation, any other I/O failure), at
// most 20 times; access denied is not retried.
inline constexpr int kCopyRetries = 20;
inline constexpr int kCopyRetryWaitMs = 250;
bool IsRetriedCopyError(unsigned long winError);
// Calls `copy` (0 on success, else a Win32 error code) until it succeeds or
// fails for good, with `wait` between attempts; returns the last result.
unsigned long CopyWithRetries(const std::function<unsigned long()>& copy, const std::function<void(int ms)>& wait);

// The delayed removal of the install folder by the command shell. The
// folder is handed over in an environment variable, so that no character of
// its name (&, ^, %, !, parentheses, blanks) is read by cmd as syntax: the
// value of a variable is not expanded again, and inside double quotes the
// other characters are plain text. A Windows path holds no double quote.
struct ShellRemoval {
  std::wstring parameters;  // what follows "cmd.exe" on its command line
  std::string variable;     // the environment variable that holds the folder
  std::string folder;
};
ShellRemoval UninstallRemoval(std::string_view dir);
// Starts cmd.exe without a window to remove the folder about two seconds
// later; failures are logged (Windows only).
void StartFolderRemoval(const std::string& dir);

// Texts of the uninstall's two message boxes (UTF-8).
std::string UninstallQuestion();
std::string UninstallDone();

}  // namespace Program
