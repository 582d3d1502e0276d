// The log's lock across the program's copies: the mutex "Local\VelkZintor.Log".
#include <windows.h>

#include "base/log.h"

namespace Program {

namespace {
// Created once and kept for the life of the process.
HANDLE LogMutex() {
  static const HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\VelkZintor.Log");
  return mutex;
}
constexpr DWORD kWaitMs = 2000;
}  // namespace

LogFileLock::LogFileLock() {
  HANDLE m = LogMutex();
  if (!m) {
    held_ = true;  // without the mutex the line is still written, unserialised
    return;
  }
  const DWORD r = WaitForSingleObject(m, kWaitMs);
  held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

LogFileLock::~LogFileLock() {
  if (held_ && LogMutex()) ReleaseMutex(LogMutex());
}

}  // namespace Program
