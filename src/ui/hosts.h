#pragma once
// The two window hosts of the page: the WebView2 host window and the Edge
// app window. These are their decisions and arithmetic, apart from Win32.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WebWindow {

inline constexpr int32_t kWidth = 470;
// WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX: fixed frame, no maximise box.
inline constexpr uint32_t kStyle = 0x00CA0000;

// Client height the page asked for through "size", already clamped to
// 200..640; 0 while it asked for none. Written by the loopback server.
inline std::atomic<int32_t> RequestedHeight{0};

// Logical client height: the page's request, else 290 signed in, 470 not.
int32_t ContentHeight(int32_t requested, bool signedIn);

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Size&) const = default;
};
// A logical size in physical pixels at `dpi` (truncated).
Size ToPixels(Size logical, uint32_t dpi);

// The completion handler of both asynchronous WebView2 creations: a COM
// object laid out by hand. Its reference count is not atomic: WebView2
// calls it on the main thread only.
struct Handler {
  void* const* table;  // QueryInterface, AddRef, Release, Invoke
  uint32_t refs;
  uint32_t kind;       // kEnvironment or kController
  const void* window;  // the host window it was made for
};
inline constexpr uint32_t kEnvironment = 1;
inline constexpr uint32_t kController = 2;

// What a handler's Invoke does with a completion: (handler, result code,
// created object). Set by the host before it makes the first handler.
using InvokeFn = int32_t (*)(Handler* self, int32_t result, void* created);
void SetHandlerInvoke(InvokeFn invoke);
// A new handler with one reference, for the host window `window`. The
// function table that all handlers share is made on first use and never
// freed.
Handler* NewHandler(uint32_t kind, const void* window);
// The handler's entries as WebView2 calls them: QueryInterface answers every
// interface id with the handler itself.
int32_t HandlerQueryInterface(Handler* self, const void* iid, void** out);
uint32_t HandlerAddRef(Handler* self);
uint32_t HandlerRelease(Handler* self);  // frees the handler at 0
int32_t HandlerInvoke(Handler* self, int32_t result, void* created);

// What a completion leads to.
enum class Completion {
  Failed,           // a failure code, no object, or its window closed before it came
  CreateController, // the environment is there: ask for the controller
  SetUpController,  // the controller is there: settings, bounds, navigation
};
// `open` is the host window now open (null when none); a completion for an
// earlier window, closed since, is a failure even when another one is open.
Completion Classify(const Handler& handler, int32_t result, const void* created, const void* open);
// A result code as 8 upper-case hexadecimal digits ("80004005").
std::string Hex8(int32_t code);

// The client part of the runtime's folder: where its client DLL lives below
// a version folder named by the registry ("…\EBWebView\x64\…" or the
// EBWebView folder itself).
std::vector<std::string> WebViewClientCandidates(std::string_view registered);
// One way to the WebView2 environment, as trying it came out: not there,
// there but unusable (it did not load or lacks its create function; `code`
// says why), or its create function was called (`code` is what it returned).
struct Attempt {
  enum Kind { Missing, Unusable, Called } kind;
  int32_t code = 0;
};
inline constexpr int32_t kFileNotFound = static_cast<int32_t>(0x80070002);
// Tries candidates 0 to `count` - 1 in order through `attempt` until one is
// called, and returns that call's code: a failure it returns ends the walk
// too. When none is called, the code of the last unusable one (E_FAIL,
// 80004005, where that is no failure code); when none was there,
// kFileNotFound.
int32_t FirstUsable(size_t count, const std::function<Attempt(size_t)>& attempt);

// The runtime's version as its updater registers it ("pv"), when it is one
// that a runtime can be asked for: four dot-separated decimal numbers, not
// all zero. The environment is asked to be compatible with it.
std::optional<std::string> RuntimeVersion(std::string_view registered);

}  // namespace WebWindow

namespace Ui {

inline constexpr wchar_t kEdgeClass[] = L"Chrome_WidgetWin_1";
inline constexpr wchar_t kEdgeTitle[] = L"Velk Zintor";
inline constexpr int64_t kEdgeThrottleMs = 5000;

// Outer size of the Edge app window at `dpi`: 470 × 512, or 470 × 332 signed
// in, scaled and rounded half to even.
WebWindow::Size EdgeWindowSize(uint32_t dpi, bool signedIn);
// x rounded to the nearest integer, ties to even, as a 32-bit value
// (2147483647 at or above 2^31).
int32_t RoundHalfEven(double x);

// What the watcher changes first on a found Edge app window.
struct EdgeFix {
  std::optional<uint64_t> style;  // the new style, when it must change
  bool restore = false;           // un-maximise
};
EdgeFix EdgeWatchStep(uint64_t style, bool zoomed);
// Then: whether the window's outer size (none when it could not be read)
// must be set to the wanted one.
bool EdgeNeedsResize(std::optional<WebWindow::Size> outer, WebWindow::Size wanted);

// Whether a launch may start now; `last` is the tick of the last attempt.
bool EdgeLaunchDue(int64_t now, int64_t last);

// Edge's nine arguments for the page at `url` with its own profile folder.
std::vector<std::string> EdgeArguments(std::string_view url, std::string_view profile);
// One argument quoted by the usual Windows command-line rules, so that the
// C runtime's parser gives it back unchanged.
std::string QuoteArgument(std::string_view arg);
// The command line: the quoted program path, then the quoted arguments.
std::string CommandLine(std::string_view program, const std::vector<std::string>& args);

// msedge.exe: the App Paths value when it names an existing file, else the
// 32-bit and then the native program-files folder.
std::optional<std::string> FindEdge(const std::optional<std::string>& appPathsValue,
                                    const std::vector<std::string>& programFilesFolders,
                                    const std::function<bool(const std::string&)>& fileExists);

// Starts the Edge-window watcher on a thread of its own (nothing where
// there are no windows).
void StartEdgeWatcher();

}  // namespace Ui
