#pragma once
// The client's window: the loopback server's page shown in the WebView2
// host window, or in an Edge app window, or in the default browser.
#include <string>

namespace Ui {
void Start();               // the loopback server and its watcher
std::string Url();          // the page's address
void OpenEdgeWindow();      // main thread
void CloseEdgeWindow();
}  // namespace Ui

namespace WebWindow {
bool Show(const std::string& url);  // false when WebView2 is not available
void Close();
}  // namespace WebWindow
