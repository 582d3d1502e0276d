// The WebView2 host window. WebView2's COM interfaces are called through
// their function tables by slot number; only the slots used here are named.
#include <dwmapi.h>
#include <objbase.h>

#include <cstring>

#include "base/error.h"
#include "base/fs.h"
#include "base/program.h"
#include "base/registry.h"
#include "base/text.h"
#include "base/win32.h"
#include "ui/hosts_win.h"

namespace WebWindow {
namespace {

// Slots of the interfaces (IUnknown takes 0 to 2).
constexpr int kAddRef = 1, kRelease = 2;
// A slot is the method's index in the whole table, inherited ones included, so 3 is the first
// method of the interface itself. A wrong number would call another function with the wrong
// arguments.
constexpr int kEnvironmentCreateController = 3;
constexpr int kControllerPutBounds = 6, kControllerClose = 24, kControllerGetWebView = 25;
constexpr int kWebViewGetSettings = 3, kWebViewNavigate = 5;
constexpr int kSettingsStatusBar = 10, kSettingsDevTools = 12, kSettingsContextMenus = 14,
              kSettingsZoomControl = 18;

// A COM object begins with a pointer to its function table, so slot 2 of any object is its
// Release. The argument types are taken from the call and not checked against the method, so each
// call must pass exactly what the method expects, such as BOOL and not bool.
template <class R = HRESULT, class... A>
R Call(void* object, int slot, A... args) {
  using Fn = R(STDMETHODCALLTYPE*)(void*, A...);
  return (*reinterpret_cast<Fn* const*>(object))[slot](object, args...);
}

void ReleaseRef(void* object) { Call<ULONG>(object, kRelease); }
// A reference to a COM object of the web view, released when dropped.
using Ref = Scoped<void*, ReleaseRef>;

constexpr wchar_t kClass[] = L"VelkZintorWindow";
constexpr UINT_PTR kTimer = 1;
bool g_classRegistered = false;
// Kept here because navigation starts only when the controller has arrived, after Show has
// returned.
std::wstring g_url;
Ref g_controller;
Ref g_webView;
// The content height last applied to the window, which the timer compares with the wanted one.
int32_t g_height = 0;

// Without a signedIn function the user counts as signed out.
int32_t Wanted() { return ContentHeight(RequestedHeight.load(), Ui::Shell().signedIn && Ui::Shell().signedIn()); }

void ResizeWebView() {
  HWND window = Handle.load();
  // Size messages can come before the controller exists; SetUpController makes up for them with a
  // call of its own.
  if (!g_controller.Get() || !window) return;
  RECT client{};
  GetClientRect(window, &client);
  Call(g_controller.Get(), kControllerPutBounds, client);
}

void SetUpController(void* controller) {
  // The callback's argument is only lent, so a reference is taken before g_controller keeps it.
  // The web view from the getter below already carries its own.
  Call<ULONG>(controller, kAddRef);
  *g_controller.Out() = controller;
  Call(controller, kControllerGetWebView, g_webView.Out());
  if (!g_webView.Get()) throw InvalidOperation("get_CoreWebView2 gave no web view");
  Ref settings;
  // Settings that cannot be had are passed over: the page still opens, with the defaults.
  if (Call(g_webView.Get(), kWebViewGetSettings, settings.Out()) >= 0 && settings.Get()) {
    for (int slot : {kSettingsStatusBar, kSettingsDevTools, kSettingsContextMenus, kSettingsZoomControl})
      Call(settings.Get(), slot, BOOL{FALSE});
    settings.Reset();
  }
  ResizeWebView();
  Call(g_webView.Get(), kWebViewNavigate, g_url.c_str());
}

// Called when either asynchronous step ends. The environment's completion asks for a controller
// with a second handler, and that one's completion sets up the web view. Exceptions stop here
// because they must not unwind into WebView2, and Show has long returned, so a failure can only be
// logged.
int32_t Completed(Handler* self, int32_t result, void* created) {
  HWND window = Handle.load();
  try {
    switch (Classify(*self, result, created, window)) {
      case Completion::Failed:
        Program::Log("окно: WebView2 ошибка " + Hex8(result));
        break;
      case Completion::CreateController: {
        Handler* next = NewHandler(kController, window);
        Call(created, kEnvironmentCreateController, window, next);
        // Drops this function's own reference; WebView2 holds one for as long as it needs the
        // handler.
        HandlerRelease(next);
        break;
      }
      case Completion::SetUpController:
        SetUpController(created);
        break;
    }
  } catch (const std::exception& e) {
    Program::Log("окно: " + ErrorMessage(e));
  }
  return S_OK;
}

// ICoreWebView2EnvironmentOptions, laid out by hand like Handler: the
// function table, the reference count, then the values. The count is
// changed atomically: the runtime may let go of it on a thread of its own.
struct Options {
  // Must stay the first field: callers read the function table through the object's first pointer.
  void* const* table;
  LONG refs;
  std::wstring arguments, language, version;
  BOOL singleSignOn;
};

constexpr GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIidEnvironmentOptions = {0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};

// Only the two interfaces it has: a runtime asks for the later option
// interfaces as well, whose slots are other ones.
HRESULT STDMETHODCALLTYPE OptionsQueryInterface(Options* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (!IsEqualGUID(iid, kIidUnknown) && !IsEqualGUID(iid, kIidEnvironmentOptions)) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  *out = self;
  // The pointer handed out is a new reference, which the caller has to release.
  InterlockedIncrement(&self->refs);
  return S_OK;
}
ULONG STDMETHODCALLTYPE OptionsAddRef(Options* self) { return InterlockedIncrement(&self->refs); }
ULONG STDMETHODCALLTYPE OptionsRelease(Options* self) {
  LONG left = InterlockedDecrement(&self->refs);
  // Decides by the value the decrement returned, since reading refs again could meet another
  // thread's change or a deleted object.
  if (left == 0) delete self;
  return left;
}
// A text the caller frees with CoTaskMemFree.
template <std::wstring Options::*Text>
HRESULT STDMETHODCALLTYPE OptionsGetText(Options* self, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::wstring& text = self->*Text;
  // One more for the terminating zero: a text of 5 characters takes 6 * 2 = 12 bytes, and an empty
  // text still gives a real buffer.
  size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}
// The member pointer makes one setter per text field for the table. The text is copied, and null
// is stored as empty.
template <std::wstring Options::*Text>
HRESULT STDMETHODCALLTYPE OptionsPutText(Options* self, LPCWSTR value) {
  self->*Text = value ? value : L"";
  return S_OK;
}
HRESULT STDMETHODCALLTYPE OptionsGetSingleSignOn(Options* self, BOOL* out) {
  if (!out) return E_POINTER;
  *out = self->singleSignOn;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE OptionsPutSingleSignOn(Options* self, BOOL value) {
  self->singleSignOn = value;
  return S_OK;
}

// The client library of each installed runtime, by the folder that its
// machine-wide (32-bit view) or per-user installation registers, with the
// version that the updater registers for it. A runtime without a version
// that can be read counts as not installed.
struct RuntimeClient {
  std::string path;
  std::wstring version;
};
// The machine-wide installation comes before the user's, and CreateEnvironment tries the clients
// in this order.
std::vector<RuntimeClient> RuntimeClients() {
  constexpr wchar_t kRuntime[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  const struct {
    HKEY root;
    const wchar_t* updater;
  } kInstalls[] = {
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\"},
      {HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate\\"},
  };
  std::vector<RuntimeClient> found;
  for (const auto& install : kInstalls) {
    std::wstring state = std::wstring(install.updater) + L"ClientState\\" + kRuntime;
    std::wstring client = std::wstring(install.updater) + L"Clients\\" + kRuntime;
    // Folder and version lie under different keys, ClientState and Clients, and both are needed.
    std::optional<std::string> folder = Registry::Text(Registry::Read(install.root, state.c_str(), L"EBWebView"), false);
    std::optional<std::string> pv = Registry::Text(Registry::Read(install.root, client.c_str(), L"pv"), false);
    std::optional<std::string> version = pv ? RuntimeVersion(*pv) : std::nullopt;
    if (!folder || !version) continue;
    // One folder can give several candidate paths, each tried with the same version.
    for (std::string& path : WebViewClientCandidates(*folder)) found.push_back({std::move(path), Widen(*version)});
  }
  return found;
}

// Creates the environment through the loader beside the executable, or
// else through an installed runtime's client library: the first of them
// that loads and has its create function.
HRESULT CreateEnvironment(const std::wstring& userData, Handler* handler) {
  std::string loader = JoinPath(DirectoryPart(Narrow(Win32::ModulePath())), "WebView2Loader.dll");
  std::vector<RuntimeClient> clients = RuntimeClients();
  // Index 0 is the loader and i stands for clients[i - 1]: with 3 clients there are 4 attempts,
  // the last using clients[2].
  return FirstUsable(1 + clients.size(), [&](size_t i) -> Attempt {
    const std::string& path = i == 0 ? loader : clients[i - 1].path;
    if (!FileExists(path)) return {Attempt::Missing};
    // The flag makes the library's own dependencies load from its folder instead of the
    // executable's.
    HMODULE m = LoadLibraryExW(Widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m) return {Attempt::Unusable, HRESULT_FROM_WIN32(GetLastError())};
    void* create = reinterpret_cast<void*>(GetProcAddress(
        m, i == 0 ? "CreateCoreWebView2EnvironmentWithOptions" : "CreateWebViewEnvironmentWithOptionsInternal"));
    if (!create) {
      FreeLibrary(m);
      return {Attempt::Unusable, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)};
    }
    // A module whose create function was called stays loaded.
    if (i == 0) {
      using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, void*, void*);
      // The null browser folder makes the loader look for the installed runtime itself, and null
      // options mean the defaults.
      return {Attempt::Called, reinterpret_cast<Create>(create)(nullptr, userData.c_str(), nullptr, handler)};
    }
    using Create = HRESULT(STDAPICALLTYPE*)(BOOL, int, PCWSTR, void*, void*);
    // Takes over the count of 1 that the new object starts with and drops it after the call; a
    // runtime that keeps the options adds its own reference.
    Ref options(NewEnvironmentOptions(clients[i - 1].version));
    return {Attempt::Called, reinterpret_cast<Create>(create)(TRUE, 0 /* the installed runtime */, userData.c_str(),
                                                            options.Get(), handler)};
  });
}

LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      // The order matters: the timer stops first, the controller is closed while still referenced,
      // then the references go. Handle becomes null so that the next Show creates a new window.
      KillTimer(window, kTimer);
      if (g_controller.Get()) {
        Call(g_controller.Get(), kControllerClose);
        g_controller.Reset();
      }
      g_webView.Reset();
      Handle.store(nullptr);
      if (Ui::Shell().releaseMemory) Ui::Shell().releaseMemory();
      return 0;
    case WM_SIZE:
      ResizeWebView();
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_TIMER:
      // Polls the height that the server's workers store, so the window is resized on its own
      // thread and no worker touches it.
      if (int32_t h = Wanted(); h != g_height) {
        g_height = h;
        Size outer = WindowSize({kWidth, h});
        SetWindowPos(window, nullptr, 0, 0, outer.width, outer.height, SWP_NOMOVE | SWP_NOZORDER);
      }
      return 0;
    case WM_DPICHANGED:
      // A height of 0 makes the next timer tick see a change and size the window for the new DPI.
      g_height = 0;
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// An exception must not pass through the system's message dispatch, so it is logged and the
// message counts as handled.
LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return HandleMessage(window, message, wParam, lParam);
  } catch (const std::exception& e) {
    Program::Log("окно: " + ErrorMessage(e));
    return 0;
  }
}

void RegisterClassOnce() {
  // The class stays registered when a window is destroyed, so later windows use it again, with the
  // icons and brush of the first.
  if (g_classRegistered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = Ui::Shell().largeIcon ? Ui::Shell().largeIcon() : nullptr;
  wc.hIconSm = Ui::Shell().smallIcon ? Ui::Shell().smallIcon() : nullptr;
  wc.hbrBackground = CreateSolidBrush(RGB(0x10, 0x10, 0x12));  // kept for the process
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);
  g_classRegistered = true;
}

}  // namespace

void* NewEnvironmentOptions(const std::wstring& targetVersion) {
  // The order is the interface's: the three IUnknown methods, then a getter and a setter for each
  // value. The table is static because every options object points to it.
  static void* const table[] = {
      reinterpret_cast<void*>(&OptionsQueryInterface),
      reinterpret_cast<void*>(&OptionsAddRef),
      reinterpret_cast<void*>(&OptionsRelease),
      reinterpret_cast<void*>(&OptionsGetText<&Options::arguments>),
      reinterpret_cast<void*>(&OptionsPutText<&Options::arguments>),
      reinterpret_cast<void*>(&OptionsGetText<&Options::language>),
      reinterpret_cast<void*>(&OptionsPutText<&Options::language>),
      reinterpret_cast<void*>(&OptionsGetText<&Options::version>),
      reinterpret_cast<void*>(&OptionsPutText<&Options::version>),
      reinterpret_cast<void*>(&OptionsGetSingleSignOn),
      reinterpret_cast<void*>(&OptionsPutSingleSignOn),
  };
  // The count of 1 belongs to the caller.
  return new Options{table, 1, L"", L"", targetVersion, FALSE};
}

// Turns a content size in logical units into the outer size in pixels, frame included.
Size WindowSize(Size logical) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  using DpiForSystem = UINT(WINAPI*)();
  using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  // Looked up at run time, since older Windows versions lack these functions and a direct import
  // would keep the program from starting there.
  static auto forWindow = Win32::Bind<DpiForWindow>(L"user32.dll", "GetDpiForWindow");
  static auto forSystem = Win32::Bind<DpiForSystem>(L"user32.dll", "GetDpiForSystem");
  static auto adjust = Win32::Bind<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
  HWND window = Handle.load();
  // The window's own DPI where there is a window, else the system's, else 96, which means no
  // scaling.
  UINT dpi = window && forWindow ? forWindow(window) : forSystem ? forSystem() : 96;
  if (dpi == 0) dpi = 96;
  Size client = ToPixels(logical, dpi);
  RECT r{0, 0, client.width, client.height};
  if (adjust)
    adjust(&r, kStyle, FALSE, 0, dpi);
  else
    AdjustWindowRectEx(&r, kStyle, FALSE, 0);
  // The frame grows the rectangle on both sides, so left and top may be negative: -8 to 408 is a
  // width of 416.
  return {r.right - r.left, r.bottom - r.top};
}

void BringToFront(HWND window) {
  // Making the window topmost for a moment lifts it over the others even when Windows refuses
  // SetForegroundWindow to a background process; the second call takes the topmost state away
  // again.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  SetForegroundWindow(window);
}

// The calling thread owns the window and must run a message loop, or neither the timer nor
// WebView2's completions arrive. True means that creation has started, not that the page is there.
bool Show(const std::string& url) {
  // A window that is already open keeps its page, and url is not used.
  if (HWND open = Handle.load()) {
    ShowWindow(open, SW_RESTORE);
    BringToFront(open);
    return true;
  }
  g_url = Widen(url);
  RegisterClassOnce();
  // Recorded before the window exists, so the first timer tick finds nothing to change.
  g_height = Wanted();
  Size outer = WindowSize({kWidth, g_height});
  // Centred on the primary screen: 1920 pixels and a width of 420 give x = 750.
  int x = (GetSystemMetrics(SM_CXSCREEN) - outer.width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - outer.height) / 2;
  HWND window = CreateWindowExW(0, kClass, L"Velk Zintor", kStyle, x, y, outer.width, outer.height, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) return false;
  // Stored before the environment is requested, because Completed and ResizeWebView find the
  // window through Handle.
  Handle.store(window);
  BOOL dark = TRUE;
  // The result is ignored: where the attribute is unknown, the title bar just stays light.
  DwmSetWindowAttribute(window, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof dark);

  // Set before the first handler is passed on, so that a completion finds its function.
  SetHandlerInvoke(&Completed);
  Handler* handler = NewHandler(kEnvironment, window);
  HRESULT hr = CreateEnvironment(Widen(JoinPath(Program::Dir(), "webview")), handler);
  // Released on success and failure alike, as this reference is Show's own.
  HandlerRelease(handler);
  if (hr >= 0) {
    ShowWindow(window, SW_SHOW);
    BringToFront(window);
    SetTimer(window, kTimer, 200, nullptr);
    return true;
  }
  Program::Log("окно: WebView2 недоступен (" + Hex8(hr) + ") — открываю в Edge");
  DestroyWindow(window);
  Handle.store(nullptr);
  return false;
}

void Close() {
  // Windows lets only the thread that created a window destroy it, so this must be called on that
  // thread.
  if (HWND window = Handle.load()) DestroyWindow(window);
}

}  // namespace WebWindow
