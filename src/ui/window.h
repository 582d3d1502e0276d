#pragma once
// The client's window: the loopback server's page shown in the WebView2
// host window, or in an Edge app window, or in the default browser.
#include <atomic>
#include <cstdint>
#include <string>

namespace Ui {
void OpenEdgeWindow();      // main thread
void CloseEdgeWindow();
}  // namespace Ui

namespace WebWindow {
bool Show(const std::string& url);  // false when WebView2 is not available
void Close();
// The client height the page asked for, already clamped to 200..640; 0 for
// none. Written by the server's "size" route, read by the host window.
inline std::atomic<int32_t> RequestedHeight{0};
}  // namespace WebWindow
