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

// Throws the error of a failed Win32 call, its code appended to `what`:
// access denied is an UnauthorizedAccessError, everything else an IoError.
[[noreturn]] void FailInstall(const std::string& what, unsigned long winError);

// Arguments of the installed copy's start: "--show" unless this is an
// update that does not keep the window open.
std::vector<std::string> RelaunchArgs(bool update, bool keepWindow);

// The installed file is replaced through a temporary file beside it, so that
// it holds the old or the new executable whole, never a part: `copy` writes
// the source to `temp` and flushes it to the disk, then `replace` renames
// `temp` over `target` in one step. The copy is made once; access denied
// there is a folder the player may not write. The rename is retried after
// 250 ms on any error, at most 20 times: a file still in use is refused with
// a sharing violation, or with access denied when it is the image of a
// client that is still ending. `temp` is discarded after any failure.
inline constexpr int kReplaceRetries = 20;
inline constexpr int kReplaceRetryWaitMs = 250;
struct ReplaceSteps {
  std::string source, temp, target;        // for the error messages
  std::function<unsigned long()> copy;     // 0 or a Win32 error code
  std::function<unsigned long()> replace;  // 0 or a Win32 error code
  std::function<void()> discard;           // removes `temp`
  std::function<void(int ms)> wait;
};
// A failed copy throws as FailInstall does, a failed rename an IoError.
void ReplaceThroughTemp(const ReplaceSteps& steps);

// Step 3 of the self-install (Windows only): `target` replaced by a copy of
// `source` (ReplaceThroughTemp, the temporary file in the same folder).
// Tests may replace the write of one piece of the copy to the open
// temporary file (a HANDLE; 0 or a Win32 error code; WriteFile when empty)
// and the wait between the renames (Sleep when empty).
struct InstallSeams {
  std::function<unsigned long(void* file, std::string_view piece)> write;
  std::function<void(int ms)> wait;
};
void InstallFile(const std::wstring& source, const std::string& target, const InstallSeams& seams = {});

// The delayed removal of the install folder by the command shell, as it is
// handed to CreateProcessW. The folder is handed over in an environment
// variable, so that no character of its name (&, ^, %, !, parentheses,
// blanks) is read by cmd as syntax: the value of a variable is not expanded
// again, and inside double quotes the other characters are plain text. A
// Windows path holds no double quote. cmd runs in the system folder, so that
// its own working folder never keeps the install folder in use.
struct ShellRemoval {
  std::string application;    // cmd.exe in the system folder
  std::string commandLine;    // the whole command line, cmd.exe's path first
  std::string workingFolder;  // the system folder
  std::string variable;       // set to `folder` in the environment cmd inherits
  std::string folder;
};
ShellRemoval UninstallRemoval(std::string_view dir, std::string_view systemFolder);
// Starts cmd.exe without a window to remove the folder about two seconds
// later; failures are logged (Windows only).
void StartFolderRemoval(const std::string& dir);

// Texts of the uninstall's two message boxes (UTF-8).
std::string UninstallQuestion();
std::string UninstallDone();

}  // namespace Program
