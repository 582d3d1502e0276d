// Self-install, autostart, the uninstall entry and the uninstall.
#include <windows.h>

#include "app/install.h"
#include "app/launch.h"
#include "app/modes.h"
#include "app/program.h"
#include "app/program_win.h"
#include "base/win32.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"
#include "site/site.h"

namespace Program {

namespace {

void SetValue(HKEY key, const RegValue& v) {
  std::wstring name = Widen(v.name);
  LSTATUS rc;
  if (const auto* text = std::get_if<std::string>(&v.data)) {
    std::wstring data = Widen(*text);
    rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        DWORD((data.size() + 1) * sizeof(wchar_t)));
  } else {
    DWORD number = std::get<uint32_t>(v.data);
    rc = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  }
  if (rc != ERROR_SUCCESS) FailInstall("cannot write the registry value " + v.name, DWORD(rc));
}

Win32::Key CreateKey(const wchar_t* path) {
  Win32::Key key;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Out(), nullptr);
  if (rc != ERROR_SUCCESS) FailInstall("cannot open HKCU\\" + Narrow(path), DWORD(rc));
  return key;
}

unsigned long WritePiece(void* file, std::string_view piece) {
  DWORD written = 0;
  if (!WriteFile(file, piece.data(), DWORD(piece.size()), &written, nullptr)) return GetLastError();
  return written == piece.size() ? 0 : ERROR_WRITE_FAULT;
}

// The source copied to `temp` and written through to the disk: 0 or a Win32
// error code.
DWORD CopyToTemp(const std::wstring& source, const std::wstring& temp, const InstallSeams& seams) {
  Win32::Handle in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return GetLastError();
  Win32::Handle out(
      CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return GetLastError();
  std::string buffer(1 << 16, '\0');
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.Get(), buffer.data(), DWORD(buffer.size()), &got, nullptr)) return GetLastError();
    if (got == 0) break;
    const std::string_view piece(buffer.data(), got);
    if (DWORD rc = seams.write ? seams.write(out.Get(), piece) : WritePiece(out.Get(), piece)) return rc;
  }
  return FlushFileBuffers(out.Get()) ? 0 : GetLastError();
}

std::wstring SystemFolder() {
  wchar_t buf[MAX_PATH];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"C:\\Windows\\System32";
  return std::wstring(buf, n);
}

}  // namespace

// The temporary file is named after the process, so that two installers
// started at once never write the same one.
void InstallFile(const std::wstring& source, const std::string& target, const InstallSeams& seams) {
  const std::string temp = target + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  const std::wstring tempW = Widen(temp), targetW = Widen(target);
  ReplaceThroughTemp({
      Narrow(source),
      temp,
      target,
      [&]() -> unsigned long { return CopyToTemp(source, tempW, seams); },
      [&]() -> unsigned long {
        return MoveFileExW(tempW.c_str(), targetW.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? 0
                   : GetLastError();
      },
      [&] { DeleteFileW(tempW.c_str()); },
      [&](int ms) {
        if (seams.wait) seams.wait(ms);
        else Sleep(DWORD(ms));
      },
  });
}

void StartFolderRemoval(const std::string& dir) {
  const ShellRemoval removal = UninstallRemoval(dir, Narrow(SystemFolder()));
  if (!SetEnvironmentVariableW(Widen(removal.variable).c_str(), Widen(removal.folder).c_str())) {
    Log("удаление: " + std::to_string(GetLastError()));
    return;
  }
  std::wstring line = Widen(removal.commandLine);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(Widen(removal.application).c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, Widen(removal.workingFolder).c_str(), &si, &pi)) {
    Log("удаление: cmd.exe не запустился (" + std::to_string(GetLastError()) + ")");
    return;
  }
  Win32::Handle process(pi.hProcess), thread(pi.hThread);
}

void WriteUninstallEntry() {
  Win32::Key key = CreateKey(kUninstallKey);
  const std::optional<uint64_t> bytes = FileSize(ExePath());
  if (!bytes) throw IoError("cannot read the size of " + ExePath());
  for (const RegValue& v : UninstallEntryValues(ExePath(), Dir(), ::Site::Version(), ::Site::Base(), *bytes))
    SetValue(key.Get(), v);
}

bool InstallAndRelaunch(const std::wstring& runningFile, bool update, bool keepWindow) {
  try {
    CreateDirs(Dir());
    // A running client leaves its message loop and releases its file.
    SignalEvent(kQuitName);
    InstallFile(runningFile, ExePath());
    {
      Win32::Key run = CreateKey(kRunKey);
      SetValue(run.Get(), {Narrow(kRunValue), RunValueData(ExePath())});
    }
    WriteUninstallEntry();
    StartDetached(ExePath(), RelaunchArgs(update, keepWindow));
    return false;
  } catch (...) {
    Log("установка: " + CurrentErrorType() + ": " + CurrentErrorMessage());
    return true;
  }
}

int Uninstall() {
  if (MessageBoxW(nullptr, Widen(UninstallQuestion()).c_str(), L"Velk Zintor", MB_YESNO | MB_ICONWARNING) != IDYES) return 0;
  SignalEvent(kQuitName);
  {
    Win32::Key run;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, run.Out()) == ERROR_SUCCESS)
      RegDeleteValueW(run.Get(), kRunValue);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
  MessageBoxW(nullptr, Widen(UninstallDone()).c_str(), L"Velk Zintor", MB_OK | MB_ICONINFORMATION);
  // Only now: while the closing message shows, this executable is in use and
  // would stay behind.
  StartFolderRemoval(Dir());
  return 0;
}

}  // namespace Program
