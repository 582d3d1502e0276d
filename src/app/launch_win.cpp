/*
 * Starts a program through CreateProcessW without waiting for it, and turns a refusal into an
 * IoError that carries the Windows error code.
 */
#include <windows.h>

#include "app/launch.h"
#include "base/win32.h"
#include "base/error.h"
#include "base/text.h"

namespace Program {

void StartDetached(const std::string& program, const std::vector<std::string>& args) {
  std::wstring exe = Widen(program);
  std::vector<std::wstring> wide;
  for (const auto& a : args) wide.push_back(Widen(a));
  std::wstring line = CommandLineFor(exe, wide);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    throw IoError("cannot start " + program + " (" + std::to_string(GetLastError()) + ")");
  // The handles are owned only so that they are closed on return; closing them does not stop the
  // child.
  Win32::Handle process(pi.hProcess), thread(pi.hThread);
}

}  // namespace Program
