#pragma once
// Win32 side of the tray, for the shell and the window hosts (main thread).
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace Program {
HWND TrayHwnd();
NOTIFYICONDATAW& TrayIconData();
UINT TaskbarCreatedMessage();
HICON LoadStateIcon(const std::string& name);
HICON LoadWindowIcon();
void UpdateTrayIcon();
LRESULT CALLBACK TrayWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
}  // namespace Program
