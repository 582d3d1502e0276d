#include "ui/hosts.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {
// Windows paths are joined by a backslash on every platform.
std::string WinJoin(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path += name;
}
}  // namespace

namespace WebWindow {

int32_t ContentHeight(int32_t requested, bool signedIn) {
  if (requested > 0) return requested;
  return signedIn ? 290 : 470;
}

Size ToPixels(Size logical, uint32_t dpi) {
  auto scale = [dpi](int32_t v) { return static_cast<int32_t>(int64_t{v} * dpi / 96); };
  return {scale(logical.width), scale(logical.height)};
}

namespace {
std::atomic<InvokeFn> g_invoke{nullptr};

int32_t InvokeEntry(Handler* self, int32_t result, void* created) {
  return HandlerInvoke(self, result, created);
}

void* const* SharedTable() {
  static void* const* table = [] {
    auto** t = new void*[4];
    t[0] = reinterpret_cast<void*>(&HandlerQueryInterface);
    t[1] = reinterpret_cast<void*>(&HandlerAddRef);
    t[2] = reinterpret_cast<void*>(&HandlerRelease);
    t[3] = reinterpret_cast<void*>(&InvokeEntry);
    return const_cast<void* const*>(t);
  }();
  return table;
}
}  // namespace

void SetHandlerInvoke(InvokeFn invoke) { g_invoke.store(invoke); }

Handler* NewHandler(uint32_t kind, const void* window) { return new Handler{SharedTable(), 1, kind, window}; }

int32_t HandlerQueryInterface(Handler* self, const void*, void** out) {
  *out = self;
  HandlerAddRef(self);
  return 0;
}

uint32_t HandlerAddRef(Handler* self) { return ++self->refs; }

uint32_t HandlerRelease(Handler* self) {
  uint32_t left = --self->refs;
  if (left == 0) delete self;
  return left;
}

int32_t HandlerInvoke(Handler* self, int32_t result, void* created) {
  InvokeFn invoke = g_invoke.load();
  return invoke ? invoke(self, result, created) : 0;
}

Completion Classify(const Handler& handler, int32_t result, const void* created, const void* open) {
  if (result < 0 || !created || !open || handler.window != open) return Completion::Failed;
  return handler.kind == kEnvironment ? Completion::CreateController : Completion::SetUpController;
}

std::string Hex8(int32_t code) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(static_cast<uint32_t>(code)));
  return text;
}

std::vector<std::string> WebViewClientCandidates(std::string_view registered) {
  const std::string dll = "x64\\EmbeddedBrowserWebView.dll";
  std::string folder(registered);
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (folder.empty()) return {};
  return {WinJoin(WinJoin(folder, "EBWebView"), dll), WinJoin(folder, dll)};
}

int32_t FirstUsable(size_t count, const std::function<Attempt(size_t)>& attempt) {
  int32_t failure = kFileNotFound;
  for (size_t i = 0; i < count; ++i) {
    Attempt a = attempt(i);
    if (a.kind == Attempt::Called) return a.code;
    if (a.kind == Attempt::Unusable) failure = a.code < 0 ? a.code : static_cast<int32_t>(0x80004005);
  }
  return failure;
}

std::optional<std::string> RuntimeVersion(std::string_view registered) {
  int parts = 1;
  bool digits = false, nonZero = false;
  for (char c : registered) {
    if (c == '.') {
      if (!digits) return std::nullopt;
      ++parts;
      digits = false;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      nonZero = nonZero || c != '0';
    } else {
      return std::nullopt;
    }
  }
  if (parts != 4 || !digits || !nonZero) return std::nullopt;
  return std::string(registered);
}

}  // namespace WebWindow

namespace Ui {

int32_t RoundHalfEven(double x) {
  double r = std::nearbyint(x);  // the default rounding mode: half to even
  if (!(r < 2147483648.0)) return std::numeric_limits<int32_t>::max();
  if (r < -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

WebWindow::Size EdgeWindowSize(uint32_t dpi, bool signedIn) {
  double scale = static_cast<double>(dpi) / 96.0;
  return {RoundHalfEven(470 * scale), RoundHalfEven((signedIn ? 332 : 512) * scale)};
}

EdgeFix EdgeWatchStep(uint64_t style, bool zoomed) {
  constexpr uint64_t kMaximizeBoxAndFrame = 0x00050000;
  EdgeFix fix;
  if (style & kMaximizeBoxAndFrame) fix.style = style & ~kMaximizeBoxAndFrame;
  fix.restore = zoomed;
  return fix;
}

bool EdgeNeedsResize(std::optional<WebWindow::Size> outer, WebWindow::Size wanted) {
  return outer && !(*outer == wanted);
}

bool EdgeLaunchDue(int64_t now, int64_t last) { return now - last >= kEdgeThrottleMs; }

std::vector<std::string> EdgeArguments(std::string_view url, std::string_view profile) {
  return {
      "--app=" + std::string(url),
      "--window-size=470,512",
      "--user-data-dir=" + std::string(profile),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-session-crashed-bubble",
      "--hide-crash-restore-bubble",
      "--disable-extensions",
      "--disable-features=Translate,msEdgeSidebarV2",
  };
}

std::string QuoteArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  // Backslashes are literal except before a quotation mark, where each one
  // must be doubled; so must a run that ends the argument before the
  // closing quotation mark.
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      out.append(slashes * 2 + 1, '\\');
    } else {
      out.append(slashes, '\\');
    }
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  out += '"';
  return out;
}

std::string CommandLine(std::string_view program, const std::vector<std::string>& args) {
  // The program name is parsed by other rules: it cannot hold a quotation
  // mark, and backslashes are never escapes there.
  std::string line = "\"" + std::string(program) + "\"";
  for (const std::string& a : args) line += " " + QuoteArgument(a);
  return line;
}

std::optional<std::string> FindEdge(const std::optional<std::string>& appPathsValue,
                                    const std::vector<std::string>& programFilesFolders,
                                    const std::function<bool(const std::string&)>& fileExists) {
  if (appPathsValue && !appPathsValue->empty() && fileExists(*appPathsValue)) return appPathsValue;
  for (const std::string& folder : programFilesFolders) {
    if (folder.empty()) continue;
    std::string path = WinJoin(folder, "Microsoft\\Edge\\Application\\msedge.exe");
    if (fileExists(path)) return path;
  }
  return std::nullopt;
}

}  // namespace Ui
