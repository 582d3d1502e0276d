#pragma once
// Programs of the build started by Win32 tests in the same Wine prefix.
#include <windows.h>

#include <string>

#include "base/win32.h"
#include "base/error.h"
#include "base/text.h"
#include "support/test_support.h"

struct Child {
  Win32::Handle process;
};

// Starts the program (a Windows path) with a command-line tail.
inline Child StartProgram(const std::wstring& exe, const std::wstring& args) {
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    throw IoError("CreateProcess failed: " + std::to_string(GetLastError()));
  CloseHandle(pi.hThread);
  return Child{Win32::Handle(pi.hProcess)};
}

// Exit code, or -1 while it still runs after `ms`.
inline long long WaitExit(const Child& c, DWORD ms) {
  if (WaitForSingleObject(c.process.Get(), ms) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(c.process.Get(), &code);
  return code;
}

inline bool ObjectExists(bool mutex, const wchar_t* name) {
  Win32::Handle h(mutex ? OpenMutexW(SYNCHRONIZE, FALSE, name) : OpenEventW(SYNCHRONIZE, FALSE, name));
  return static_cast<bool>(h);
}

// A top-level window of the process with this class name, or null.
inline HWND WindowOf(const Child& c, const wchar_t* cls) {
  struct Find {
    DWORD pid;
    const wchar_t* cls;
    HWND found = nullptr;
  } find{GetProcessId(c.process.Get()), cls};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Find*>(p);
        wchar_t name[64] = {};
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        GetClassNameW(h, name, 64);
        if (pid == f->pid && std::wstring(name) == f->cls) {
          f->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.found;
}
