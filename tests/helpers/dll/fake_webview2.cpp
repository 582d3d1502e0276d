// Stand-ins for WebView2 in the host window's tests: built as the installed
// runtime's client library (FAKE_RUNTIME) or as the SDK's loader
// (FAKE_LOADER). Every call the client makes on their objects is recorded
// with its arguments, one line each, and read through FakeWebViewLog. Like
// WebView2 they answer on the caller's thread, through its message loop,
// after the call that asked has returned.
#include <windows.h>
#include <objbase.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

std::string g_log;
// Raised by New and lowered when Drop deletes, so it returns to zero once every reference is given
// back.
int g_live = 0;
// These two choose between success and failure when a create call comes in. A completion already
// queued keeps the result it was given.
HRESULT g_environmentResult = S_OK;
HRESULT g_controllerResult = S_OK;

void Record(const std::string& line) { g_log += line + "\n"; }

// A null pointer is logged as "(null)", which keeps it apart from an empty string.
std::string Utf8(const wchar_t* text) {
  if (!text) return "(null)";
  // The length of -1 makes the count include the terminator: L"ab" gives n = 3 and a string of 2
  // characters, and the second call puts its terminator where the string's own stands.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string Hex(HRESULT code) {
  // Eight hexadecimal digits and the terminator; E_NOTIMPL comes out as 80004001.
  char text[9];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(code));
  return text;
}

// Calls a COM method by its place in the function table, without needing the interface's
// declaration. The argument types are deduced, so the caller must pass exactly what the method
// takes; a REFIID is passed as a pointer to the GUID. Slots 1 and 2, AddRef and Release, need R =
// ULONG.
template <class R = HRESULT, class... A>
R Call(void* object, int slot, A... args) {
  using Fn = R(STDMETHODCALLTYPE*)(void*, A...);
  // A COM object begins with the pointer to its function table, and the object itself goes in as
  // the hidden first argument.
  return (*reinterpret_cast<Fn* const*>(object))[slot](object, args...);
}

// The methods of each interface after IUnknown's three, in their order: a
// method's slot is its place here plus 3.
const char* const kEnvironmentMethods[] = {"CreateCoreWebView2Controller", "CreateWebResourceResponse",
                                           "get_BrowserVersionString", "add_NewBrowserVersionAvailable",
                                           "remove_NewBrowserVersionAvailable"};
const char* const kControllerMethods[] = {
    "get_IsVisible", "put_IsVisible", "get_Bounds", "put_Bounds", "get_ZoomFactor", "put_ZoomFactor",
    "add_ZoomFactorChanged", "remove_ZoomFactorChanged", "SetBoundsAndZoomFactor", "MoveFocus",
    "add_MoveFocusRequested", "remove_MoveFocusRequested", "add_GotFocus", "remove_GotFocus", "add_LostFocus",
    "remove_LostFocus", "add_AcceleratorKeyPressed", "remove_AcceleratorKeyPressed", "get_ParentWindow",
    "put_ParentWindow", "NotifyParentWindowPositionChanged", "Close", "get_CoreWebView2"};
const char* const kOptionsMethods[] = {
    "get_AdditionalBrowserArguments", "put_AdditionalBrowserArguments", "get_Language", "put_Language",
    "get_TargetCompatibleBrowserVersion", "put_TargetCompatibleBrowserVersion",
    "get_AllowSingleSignOnUsingOSPrimaryAccount", "put_AllowSingleSignOnUsingOSPrimaryAccount"};
// Only the front of the interface is listed. A call further on is still recorded, by number: slot
// 7 is logged as "webview slot 7".
const char* const kWebViewMethods[] = {"get_Settings", "get_Source", "Navigate", "NavigateToString"};
const char* const kSettingsMethods[] = {
    "get_IsScriptEnabled", "put_IsScriptEnabled", "get_IsWebMessageEnabled", "put_IsWebMessageEnabled",
    "get_AreDefaultScriptDialogsEnabled", "put_AreDefaultScriptDialogsEnabled", "get_IsStatusBarEnabled",
    "put_IsStatusBarEnabled", "get_AreDevToolsEnabled", "put_AreDevToolsEnabled",
    "get_AreDefaultContextMenusEnabled", "put_AreDefaultContextMenusEnabled", "get_AreHostObjectsAllowed",
    "put_AreHostObjectsAllowed", "get_IsZoomControlEnabled", "put_IsZoomControlEnabled",
    "get_IsBuiltInErrorPageEnabled", "put_IsBuiltInErrorPageEnabled"};

struct Interface {
  const char* name;
  const char* const* methods;
  size_t count;
};
constexpr Interface kEnvironment{"environment", kEnvironmentMethods, std::size(kEnvironmentMethods)};
constexpr Interface kController{"controller", kControllerMethods, std::size(kControllerMethods)};
constexpr Interface kWebView{"webview", kWebViewMethods, std::size(kWebViewMethods)};
constexpr Interface kSettings{"settings", kSettingsMethods, std::size(kSettingsMethods)};
// Describes an object the client supplies, so no fake table is made from it; ReadOptions uses it
// to find the slots to call.
constexpr Interface kOptions{"options", kOptionsMethods, std::size(kOptionsMethods)};

// The slot of a method of `kind`.
int SlotOf(const Interface& kind, const char* method) {
  // For the controller, "put_Bounds" is at index 3 and so has slot 6; "get_CoreWebView2" is at
  // index 22 and has slot 25.
  for (size_t i = 0; i < kind.count; ++i)
    if (std::strcmp(kind.methods[i], method) == 0) return static_cast<int>(3 + i);
  std::abort();  // not a method of the interface
}

// Every fake object: its function table, its reference count, what it is,
// and the object it owns (a controller's web view).
struct Object {
  // Must stay the first member: callers take the first pointer in the object as its function
  // table.
  void* const* table;
  ULONG refs;
  const Interface* kind;
  // Holds one reference, which Drop gives back when this object is deleted; null when nothing is
  // owned.
  Object* owned;
};

std::string Method(const Object* self, int slot) {
  size_t i = static_cast<size_t>(slot - 3);
  return std::string(self->kind->name) + " " +
         (i < self->kind->count ? self->kind->methods[i] : "slot " + std::to_string(slot));
}

// Gives back one reference without a log line, so the fakes' own bookkeeping does not appear among
// the client's calls. Deleting a controller drops its web view too, which lives on if the client
// still holds it.
void Drop(Object* o) {
  if (--o->refs > 0) return;
  if (o->owned) Drop(o->owned);
  delete o;
  --g_live;
}

// Answers every interface id with the same object and a new reference; the id is not logged.
HRESULT STDMETHODCALLTYPE QueryInterface(Object* self, REFIID, void** out) {
  Record(std::string(self->kind->name) + " QueryInterface");
  *out = self;
  ++self->refs;
  return S_OK;
}
ULONG STDMETHODCALLTYPE AddRef(Object* self) {
  ++self->refs;
  Record(std::string(self->kind->name) + " AddRef " + std::to_string(self->refs));
  return self->refs;
}
ULONG STDMETHODCALLTYPE Release(Object* self) {
  // Worked out before Drop, which may delete the object.
  ULONG left = self->refs - 1;
  Record(std::string(self->kind->name) + " Release " + std::to_string(left));
  Drop(self);
  return left;
}
// A method the client has no business calling: recorded, and refused.
template <int Slot>
HRESULT STDMETHODCALLTYPE Unexpected(Object* self) {
  // The slot is a template argument because the function receives only the object and could not
  // tell which entry it was called through.
  Record(Method(self, Slot));
  return E_NOTIMPL;
}
template <int Slot>
HRESULT STDMETHODCALLTYPE PutBool(Object* self, BOOL value) {
  Record(Method(self, Slot) + " " + std::to_string(value));
  return S_OK;
}

constexpr int kSlots = 64;  // more than any interface here has
using Table = std::array<void*, kSlots>;
// Makes a separate Unexpected function for each index, so that each entry knows its own number.
template <size_t... I>
void FillUnexpected(Table& t, std::index_sequence<I...>) {
  ((t[I] = reinterpret_cast<void*>(&Unexpected<static_cast<int>(I)>)), ...);
}
// Brings methods with different signatures to the one pointer type the table stores.
template <class F>
void* Fn(F f) {
  return reinterpret_cast<void*>(f);
}
// The function table of `kind`, made once and kept: IUnknown, then the
// given methods where their names stand, every other slot Unexpected.
Table& MakeTable(const Interface& kind, std::initializer_list<std::pair<const char*, void*>> methods) {
  // Never freed, because objects point into it; the callers keep its address in function-local
  // statics, so each table is built once.
  auto* t = new Table{};
  // Has to come first: it also fills slots 0 to 2, which the IUnknown methods and then the named
  // ones overwrite.
  FillUnexpected(*t, std::make_index_sequence<kSlots>());
  (*t)[0] = Fn(&QueryInterface);
  (*t)[1] = Fn(&AddRef);
  (*t)[2] = Fn(&Release);
  // SlotOf aborts on a name missing from the list, so a misspelt method shows up the first time
  // the table is built.
  for (auto [name, method] : methods) (*t)[SlotOf(kind, name)] = method;
  return *t;
}

// The count starts at 1, and that reference belongs to whoever receives the object. Only the
// address of `kind` is kept, so it must outlive the object.
Object* New(void* const* table, const Interface& kind, Object* owned = nullptr) {
  ++g_live;
  return new Object{table, 1, &kind, owned};
}

// Completions wait in the message queue of the thread that asked.
struct Pending {
  // One reference to the handler, and one to the created object if there is one, travel with the
  // message until MailboxProc gives them back.
  void* handler;
  HRESULT result;
  Object* created;
  const char* what;
};
constexpr UINT kComplete = WM_APP + 7;

LRESULT CALLBACK MailboxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kComplete) return DefWindowProcW(window, message, wParam, lParam);
  auto* p = reinterpret_cast<Pending*>(lParam);
  // Slot 3 is the handler's Invoke, the first method after IUnknown's three. Calls the client
  // makes on the new object from inside it are logged before the "completed" line.
  HRESULT answer = Call(p->handler, 3, p->result, static_cast<void*>(p->created));
  Record(std::string("completed ") + p->what + " " + Hex(p->result) + " answer " + Hex(answer));
  Call<ULONG>(p->handler, 2);
  if (p->created) Drop(p->created);  // the caller keeps what it added a reference to
  delete p;
  return 0;
}

// A message-only window, made on first use. It belongs to the thread that asks first, and that
// thread has to run a message loop or no completion arrives.
HWND Mailbox() {
  static HWND window = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = MailboxProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FakeWebView2Mailbox";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }();
  return window;
}

// Posting instead of calling lets the create call return before its handler runs. MailboxProc
// takes over the Pending and deletes it.
void Complete(void* handler, HRESULT result, Object* created, const char* what) {
  Call<ULONG>(handler, 1);  // held until it is called
  PostMessageW(Mailbox(), kComplete, 0, reinterpret_cast<LPARAM>(new Pending{handler, result, created, what}));
}

// The web view's settings, all of them BOOL, each put_ after its get_.
void* const* SettingsTable() {
  static void* const* table = [] {
    Table& t = MakeTable(kSettings, {});
    // Getters and setters alternate from slot 3, so the setters have the even slots: 18 names give
    // I = 0 to 8 and slots 4 to 20. The getters stay Unexpected.
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((t[4 + 2 * I] = Fn(&PutBool<4 + 2 * static_cast<int>(I)>)), ...);
    }(std::make_index_sequence<std::size(kSettingsMethods) / 2>());
    return t.data();
  }();
  return table;
}

// The web view.
HRESULT STDMETHODCALLTYPE GetSettings(Object* self, Object** out) {
  // Each call makes a new settings object whose only reference goes to the caller, so one that is
  // not released stays in the live count.
  Record("webview get_Settings");
  *out = New(SettingsTable(), kSettings);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Navigate(Object* self, const wchar_t* uri) {
  Record("webview Navigate " + Utf8(uri));
  return S_OK;
}
void* const* WebViewTable() {
  static void* const* table =
      MakeTable(kWebView, {{"get_Settings", Fn(&GetSettings)}, {"Navigate", Fn(&Navigate)}}).data();
  return table;
}

// The controller.
HRESULT STDMETHODCALLTYPE PutBounds(Object* self, RECT r) {
  Record("controller put_Bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
         std::to_string(r.right) + " " + std::to_string(r.bottom));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CloseController(Object* self) {
  // Only recorded; the controller is freed by its last Release, not by Close.
  Record("controller Close");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE GetWebView(Object* self, Object** out) {
  Record("controller get_CoreWebView2");
  // The caller's reference is counted here directly, so no "webview AddRef" line appears. Repeated
  // calls hand out the same web view.
  ++self->owned->refs;
  *out = self->owned;
  return S_OK;
}
void* const* ControllerTable() {
  static void* const* table = MakeTable(kController, {{"put_Bounds", Fn(&PutBounds)},
                                                            {"Close", Fn(&CloseController)},
                                                            {"get_CoreWebView2", Fn(&GetWebView)}})
                                        .data();
  return table;
}

// The environment.
HRESULT STDMETHODCALLTYPE CreateController(Object* self, HWND parent, void* handler) {
  // The window handle is logged as a decimal number, which a test can compare with its own handle.
  Record("environment CreateCoreWebView2Controller " + std::to_string(reinterpret_cast<uintptr_t>(parent)));
  if (g_controllerResult < 0) {
    Complete(handler, g_controllerResult, nullptr, "controller");
  } else {
    // The controller takes over the web view's first reference, so dropping the controller is
    // enough to give back both.
    Complete(handler, S_OK, New(ControllerTable(), kController, New(WebViewTable(), kWebView)), "controller");
  }
  // A chosen failure reaches the client through the handler; the call itself still succeeds.
  return S_OK;
}
void* const* EnvironmentTable() {
  static void* const* table =
      MakeTable(kEnvironment, {{"CreateCoreWebView2Controller", Fn(&CreateController)}}).data();
  return table;
}

// What the options object answers, as the runtime asks for it.
void ReadOptions(IUnknown* given) {
  if (!given) {
    Record("options none");
    return;
  }
  const GUID kOptionsIid = {0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};
  const GUID kOptions2Iid = {0xFF85C98A, 0x1BA7, 0x4A6B, {0x90, 0xC8, 0x2B, 0x75, 0x2C, 0x89, 0xE9, 0xE2}};
  // Starts as a non-null marker, so the log shows whether a refusing QueryInterface set the result
  // to null, as COM requires, or left it alone.
  void* later = reinterpret_cast<void*>(1);
  HRESULT hr = Call(given, 0, &kOptions2Iid, &later);
  Record("options QueryInterface ICoreWebView2EnvironmentOptions2 " + Hex(hr) + (later ? " object" : " null"));
  void* options = nullptr;
  hr = Call(given, 0, &kOptionsIid, &options);
  Record("options QueryInterface ICoreWebView2EnvironmentOptions " + Hex(hr) +
         (options == given ? " same object" : " other object"));
  if (hr < 0 || !options) return;
  for (const char* getter : {"get_AdditionalBrowserArguments", "get_Language", "get_TargetCompatibleBrowserVersion"}) {
    // The getter hands over memory that the caller must free with CoTaskMemFree, which accepts
    // null. Text left null is logged as "(null)".
    wchar_t* text = nullptr;
    hr = Call(options, SlotOf(kOptions, getter), &text);
    Record(std::string("options ") + getter + " " + Hex(hr) + " \"" + Utf8(text) + "\"");
    CoTaskMemFree(text);
  }
  // Neither TRUE nor FALSE, so a getter that writes nothing shows up as 2.
  BOOL allow = 2;
  hr = Call(options, SlotOf(kOptions, "get_AllowSingleSignOnUsingOSPrimaryAccount"), &allow);
  Record("options get_AllowSingleSignOnUsingOSPrimaryAccount " + Hex(hr) + " " + std::to_string(allow));
  // Gives back the reference from the second QueryInterface and logs the count that the client's
  // object reports.
  Record("options Release " + std::to_string(Call<ULONG>(options, 2)));
}

// Shared by both entry points, so the runtime and the loader complete in the same way.
HRESULT Created(void* handler) {
  if (g_environmentResult < 0) {
    Complete(handler, g_environmentResult, nullptr, "environment");
  } else {
    Complete(handler, S_OK, New(EnvironmentTable(), kEnvironment), "environment");
  }
  return S_OK;
}

}  // namespace

// C linkage keeps the exported names free of C++ mangling, so they can be looked up by plain name.
#define FAKE_EXPORT extern "C" __declspec(dllexport)

#ifdef FAKE_RUNTIME
FAKE_EXPORT HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(BOOL checkRunningInstance,
                                                                              int runtimeType,
                                                                              const wchar_t* userDataFolder,
                                                                              IUnknown* options, void* handler) {
  Record("runtime create checkRunningInstance=" + std::to_string(checkRunningInstance) +
         " runtimeType=" + std::to_string(runtimeType) + " userDataFolder=" + Utf8(userDataFolder));
  ReadOptions(options);
  return Created(handler);
}
#endif

#ifdef FAKE_LOADER
FAKE_EXPORT HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(const wchar_t* browserExecutableFolder,
                                                                           const wchar_t* userDataFolder,
                                                                           IUnknown* options, void* handler) {
  Record("loader create browserExecutableFolder=" + Utf8(browserExecutableFolder) +
         " userDataFolder=" + Utf8(userDataFolder));
  ReadOptions(options);
  return Created(handler);
}
#endif

// For the tests: the calls recorded so far, one line each.
FAKE_EXPORT const char* FakeWebViewLog() { return g_log.c_str(); }
// Forgets them; later completions succeed.
FAKE_EXPORT void FakeWebViewReset() {
  // The live count is left alone, so objects still held from before go on being counted.
  g_log.clear();
  g_environmentResult = g_controllerResult = S_OK;
}
// Later completions of the environment or the controller report these
// codes (a failure comes without an object).
FAKE_EXPORT void FakeWebViewResults(HRESULT environment, HRESULT controller) {
  // Only negative codes count as failures; any other value is reported as S_OK together with an
  // object.
  g_environmentResult = environment;
  g_controllerResult = controller;
}
// Fake objects not yet freed.
FAKE_EXPORT int FakeWebViewLive() { return g_live; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
