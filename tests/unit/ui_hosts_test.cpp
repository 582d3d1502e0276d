#include <gtest/gtest.h>

#include <set>

#include "ui/hosts.h"

using WebWindow::Size;

TEST(WebWindow, ContentHeightAndPixels) {
  EXPECT_EQ(WebWindow::ContentHeight(0, false), 470);
  EXPECT_EQ(WebWindow::ContentHeight(0, true), 290);
  EXPECT_EQ(WebWindow::ContentHeight(380, false), 380);
  EXPECT_EQ(WebWindow::ContentHeight(380, true), 380);

  struct Case { uint32_t dpi; Size logical; Size pixels; };
  const Case cases[] = {
      {96, {470, 470}, {470, 470}},
      {120, {470, 470}, {587, 587}},  // 587.5 is truncated
      {144, {470, 470}, {705, 705}},
      {168, {470, 290}, {822, 507}},  // 822.5 and 507.5 truncated
  };
  for (const Case& c : cases) EXPECT_EQ(WebWindow::ToPixels(c.logical, c.dpi), c.pixels) << c.dpi;
}

namespace {
int g_invokes = 0;
int32_t g_lastResult = 0;
int32_t CountingInvoke(WebWindow::Handler*, int32_t result, void*) {
  ++g_invokes;
  g_lastResult = result;
  return 0;
}
template <class Fn>
Fn Entry(WebWindow::Handler* h, int i) {
  return reinterpret_cast<Fn>(h->table[i]);
}
}  // namespace

TEST(WebWindow, HandlerIsACountedComObject) {
  WebWindow::SetHandlerInvoke(&CountingInvoke);
  int window = 0;
  WebWindow::Handler* a = WebWindow::NewHandler(WebWindow::kEnvironment, &window);
  WebWindow::Handler* b = WebWindow::NewHandler(WebWindow::kController, &window);
  EXPECT_EQ(a->refs, 1u);
  EXPECT_EQ(a->kind, WebWindow::kEnvironment);
  EXPECT_EQ(b->kind, WebWindow::kController);
  EXPECT_EQ(a->window, &window);
  EXPECT_EQ(a->table, b->table) << "one table for every handler";

  // Called through the table, as WebView2 does.
  using QueryFn = int32_t (*)(WebWindow::Handler*, const void*, void**);
  using CountFn = uint32_t (*)(WebWindow::Handler*);
  using InvokeFn = int32_t (*)(WebWindow::Handler*, int32_t, void*);
  void* out = nullptr;
  const unsigned char anyIid[16] = {0x42};
  EXPECT_EQ(Entry<QueryFn>(a, 0)(a, anyIid, &out), 0);
  EXPECT_EQ(out, a);
  EXPECT_EQ(a->refs, 2u);
  EXPECT_EQ(Entry<CountFn>(a, 1)(a), 3u);
  EXPECT_EQ(Entry<CountFn>(a, 2)(a), 2u);
  EXPECT_EQ(Entry<InvokeFn>(a, 3)(a, static_cast<int32_t>(0x80004005), nullptr), 0);
  EXPECT_EQ(g_invokes, 1);
  EXPECT_EQ(g_lastResult, static_cast<int32_t>(0x80004005));
  EXPECT_EQ(Entry<CountFn>(a, 2)(a), 1u);
  EXPECT_EQ(Entry<CountFn>(a, 2)(a), 0u);  // freed: ASan reports a leak or a double free otherwise
  EXPECT_EQ(WebWindow::HandlerRelease(b), 0u);
  WebWindow::SetHandlerInvoke(nullptr);
}

TEST(WebWindow, CompletionPaths) {
  using WebWindow::Completion;
  int object = 0, window = 0, reopened = 0;
  WebWindow::Handler environment{nullptr, 1, WebWindow::kEnvironment, &window};
  WebWindow::Handler controller{nullptr, 1, WebWindow::kController, &window};
  struct Case { const WebWindow::Handler& handler; int32_t result; const void* created; const void* open; Completion want; };
  const Case cases[] = {
      {environment, 0, &object, &window, Completion::CreateController},
      {controller, 0, &object, &window, Completion::SetUpController},
      {controller, 1, &object, &window, Completion::SetUpController},  // S_FALSE succeeds
      {environment, static_cast<int32_t>(0x80070002), &object, &window, Completion::Failed},
      {controller, 0, nullptr, &window, Completion::Failed},
      {controller, 0, &object, nullptr, Completion::Failed},  // closed before it came
      // Closed and opened again before it came: not for the new window.
      {environment, 0, &object, &reopened, Completion::Failed},
      {controller, 0, &object, &reopened, Completion::Failed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WebWindow::Classify(c.handler, c.result, c.created, c.open), c.want)
        << c.handler.kind << " " << c.result << " " << (c.open == &reopened);
  EXPECT_EQ(WebWindow::Hex8(static_cast<int32_t>(0x80004005)), "80004005");
  EXPECT_EQ(WebWindow::Hex8(0), "00000000");
  EXPECT_EQ(WebWindow::Hex8(0x1a), "0000001A");
}

TEST(WebWindow, RuntimeClientCandidates) {
  auto c = WebWindow::WebViewClientCandidates("C:\\WV\\Application\\120.0.2210.91\\");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], "C:\\WV\\Application\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(c[1], "C:\\WV\\Application\\120.0.2210.91\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_TRUE(WebWindow::WebViewClientCandidates("").empty());
}

TEST(WebWindow, FirstUsableCandidateOrTheLastFailure) {
  using A = WebWindow::Attempt;
  constexpr int32_t kBadImage = static_cast<int32_t>(0x800700C1), kNoExport = static_cast<int32_t>(0x8007007F),
                    kFail = static_cast<int32_t>(0x80004005);
  struct Case {
    const char* what;
    std::vector<A> attempts;
    int32_t result;
    size_t tried;
  };
  const Case cases[] = {
      {"none", {}, WebWindow::kFileNotFound, 0},
      {"none there", {{A::Missing}, {A::Missing}}, WebWindow::kFileNotFound, 2},
      {"the next after a broken one", {{A::Unusable, kBadImage}, {A::Missing}, {A::Called, 0}, {A::Called, 0}}, 0, 3},
      {"a missing one hides no failure", {{A::Missing}, {A::Unusable, kBadImage}, {A::Missing}}, kBadImage, 3},
      {"the last failure", {{A::Unusable, kBadImage}, {A::Unusable, kNoExport}, {A::Missing}}, kNoExport, 3},
      {"a failed create ends the walk", {{A::Unusable, kNoExport}, {A::Called, kFail}, {A::Called, 0}}, kFail, 2},
      {"a success code of its create", {{A::Called, 1}}, 1, 1},
      {"an unusable one without a failure code", {{A::Unusable, 0}}, kFail, 1},
  };
  for (const Case& c : cases) {
    size_t tried = 0;
    int32_t result = WebWindow::FirstUsable(c.attempts.size(), [&](size_t i) {
      EXPECT_EQ(i, tried) << c.what << ": in order, each once";
      ++tried;
      return c.attempts[i];
    });
    EXPECT_EQ(WebWindow::Hex8(result), WebWindow::Hex8(c.result)) << c.what;
    EXPECT_EQ(tried, c.tried) << c.what;
  }
}

TEST(WebWindow, RuntimeVersionAsRegistered) {
  for (const char* good : {"120.0.2210.91", "86.0.616.0", "0.0.0.1", "1.0.0.0"})
    EXPECT_EQ(WebWindow::RuntimeVersion(good), good);
  // None registered yet, the updater's "not installed", or not a version.
  for (const char* bad : {"", "0.0.0.0", "120.0.2210", "120.0.2210.91.1", "120..2210.91", ".0.2210.91",
                          "120.0.2210.", " 120.0.2210.91", "120.0.2210.91 ", "v120.0.2210.91", "120.0.2210.9a"})
    EXPECT_EQ(WebWindow::RuntimeVersion(bad), std::nullopt) << '"' << bad << '"';
}

TEST(EdgeWindow, SizeAtEachDpi) {
  struct Case { uint32_t dpi; Size out; Size signedIn; };
  const Case cases[] = {
      {96, {470, 512}, {470, 332}},
      {120, {588, 640}, {588, 415}},  // 587.5 rounds to the even 588
      {144, {705, 768}, {705, 498}},
      {168, {822, 896}, {822, 581}},  // 822.5 rounds to the even 822
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ui::EdgeWindowSize(c.dpi, false), c.out) << c.dpi;
    EXPECT_EQ(Ui::EdgeWindowSize(c.dpi, true), c.signedIn) << c.dpi;
  }
  EXPECT_EQ(Ui::RoundHalfEven(2.5), 2);
  EXPECT_EQ(Ui::RoundHalfEven(3.5), 4);
  EXPECT_EQ(Ui::RoundHalfEven(3e9), 2147483647);
}

TEST(EdgeWindow, WatcherChangesOnlyWhatIsWrong) {
  // Maximised with a maximise box and a sizing frame: both bits go, and it is restored.
  Ui::EdgeFix f = Ui::EdgeWatchStep(0x16CF0000, true);
  ASSERT_TRUE(f.style);
  EXPECT_EQ(*f.style, 0x16CF0000u & ~0x00050000u);
  EXPECT_TRUE(f.restore);
  // Either bit alone is cleared with the other.
  EXPECT_EQ(*Ui::EdgeWatchStep(0x14C10000, false).style, 0x14C00000u);
  EXPECT_EQ(*Ui::EdgeWatchStep(0x14C40000, false).style, 0x14C00000u);
  // As wanted: nothing to do.
  f = Ui::EdgeWatchStep(0x14C80000, false);
  EXPECT_FALSE(f.style);
  EXPECT_FALSE(f.restore);

  const Size want{470, 512};
  EXPECT_FALSE(Ui::EdgeNeedsResize(want, want));
  EXPECT_TRUE(Ui::EdgeNeedsResize(Size{470, 513}, want));
  EXPECT_TRUE(Ui::EdgeNeedsResize(Size{471, 512}, want));
  EXPECT_TRUE(Ui::EdgeNeedsResize(Size{1280, 800}, want));
  EXPECT_FALSE(Ui::EdgeNeedsResize(std::nullopt, want)) << "no rectangle, no resize";
}

TEST(EdgeWindow, LaunchThrottle) {
  EXPECT_TRUE(Ui::EdgeLaunchDue(0, -10000)) << "the first launch is not throttled";
  EXPECT_FALSE(Ui::EdgeLaunchDue(103000, 100000));
  EXPECT_FALSE(Ui::EdgeLaunchDue(104999, 100000));
  EXPECT_TRUE(Ui::EdgeLaunchDue(105000, 100000));
}

TEST(EdgeWindow, ArgumentsSurviveWindowsQuoting) {
  auto args = Ui::EdgeArguments("http://127.0.0.1:5000/abc/", "C:\\Users\\Иван Петров\\AppData\\Local\\VelkZintor\\ui");
  ASSERT_EQ(args.size(), 9u);
  EXPECT_EQ(args[0], "--app=http://127.0.0.1:5000/abc/");
  EXPECT_EQ(args[1], "--window-size=470,512");
  EXPECT_EQ(args[2], "--user-data-dir=C:\\Users\\Иван Петров\\AppData\\Local\\VelkZintor\\ui");
  EXPECT_EQ(args[8], "--disable-features=Translate,msEdgeSidebarV2");

  struct Case { const char* arg; const char* quoted; };
  const Case cases[] = {
      {"--no-first-run", "--no-first-run"},
      {"C:\\a b\\ui", "\"C:\\a b\\ui\""},
      {"C:\\a b\\", "\"C:\\a b\\\\\""},        // a closing backslash is doubled
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},            // backslash before a quote: both escaped
      {"C:\\plain\\path", "C:\\plain\\path"},  // backslashes alone stay as they are
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Ui::QuoteArgument(c.arg), c.quoted) << c.arg;
  EXPECT_EQ(Ui::CommandLine("C:\\Program Files\\Edge\\msedge.exe", {"--a", "b c"}),
            "\"C:\\Program Files\\Edge\\msedge.exe\" --a \"b c\"");
}

TEST(EdgeWindow, FindEdge) {
  const std::string appPaths = "C:\\Custom\\msedge.exe";
  const std::string x86 = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::string native = "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::vector<std::string> folders = {"C:\\Program Files (x86)", "C:\\Program Files\\"};
  auto find = [&](std::optional<std::string> value, std::set<std::string> files) {
    return Ui::FindEdge(value, folders, [&](const std::string& p) { return files.count(p) > 0; });
  };
  EXPECT_EQ(find(appPaths, {appPaths, x86}), appPaths);
  EXPECT_EQ(find(appPaths, {x86, native}), x86) << "an App Paths file that is missing falls through";
  EXPECT_EQ(find(std::nullopt, {native}), native);
  EXPECT_EQ(find(std::string(), {x86}), x86);
  EXPECT_EQ(find(std::nullopt, {}), std::nullopt);
}
