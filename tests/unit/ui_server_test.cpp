/*
 * Feeds request text to Ui::Server through a FakeConnection and compares the exact bytes it sends
 * back, so most cases need no socket. The fixture's host functions note their calls in one shared
 * vector, which shows what a request set off besides its reply. A route counts only below the
 * server's random token, so targets are built from the token of the server under test. Further
 * tests call the parsing helpers directly. The last test asks for the state over a real socket,
 * where Listen and Run come before the first connection.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/program.h"
#include "base/error.h"
#include "base/fs.h"
#include "support/fake_connection.h"
#include "support/test_support.h"
#include "ui/server.h"
#include "ui/hosts.h"

namespace {

// Builds the whole expected reply, so a changed header or header order fails the comparison. The
// status text is "OK" for a 404 too, and Content-Length counts bytes: the body "nf" gives 2.
std::string Reply(int code, std::string_view type, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(code) + " OK\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + std::string(body);
}
// A wrong token, an unknown route and a wrong method all get this same reply, so it does not tell
// which of them was at fault.
const std::string kNotFound = Reply(404, "text/plain", "nf");
const std::string kOk = Reply(200, "text/plain", "");

// Gives an empty string while there is no log yet, so its size can serve as a starting offset even
// before the first entry.
std::string LogText() {
  std::string path = JoinPath(Program::Dir(), "zintor.log");
  return FileExists(path) ? ReadFileBytes(path) : std::string();
}

class UiServerTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the log in this folder grows from test to test. A test that reads
  // it has to skip what was there before.
  static void SetUpTestSuite() { Program::UseDir(TempDir("ui-server-program")); }

  UiServerTest() : server(MakeHost()) {}

  // The functions capture the fixture, so a second server built from another MakeHost() still
  // records into the same `calls`.
  Ui::ServerHost MakeHost() {
    Ui::ServerHost h;
    h.version = "1.2.3.4";
    h.siteBase = "https://site.test";
    h.openUrl = [this](const std::string& url) { calls.push_back("open " + url); };
    h.closeWindow = [this] { calls.push_back("close"); };
    h.startLogin = [this] { calls.push_back("login"); };
    h.logout = [this] { calls.push_back("logout"); };
    h.state = [] { return std::string(R"({"status":"ok"})"); };
    // Read at each request, so a test can set `avatar` after the server has been built.
    h.avatarFile = [this] { return avatar; };
    // A route key is the name without its first three characters and with slashes for backslashes:
    // "ui/logo.svg" becomes "logo.svg", and "icon/zintor-ok.ico" becomes "n/zintor-ok.ico".
    h.resourceNames = {"ui/index.html", "ui/logo.svg", "ui/fonts\\exo2-latin.woff2", "icon/zintor-ok.ico"};
    // The returned views point at string literals, which live as long as the program.
    h.resource = [](std::string_view name) -> std::optional<std::string_view> {
      if (name == "ui/index.html") return "<!doctype html>";
      if (name == "ui/logo.svg") return "<svg/>";
      if (name == "ui/fonts\\exo2-latin.woff2") return "wOF2";
      if (name == "icon/zintor-ok.ico") return "ICO";
      return std::nullopt;
    };
    return h;
  }

  // The reply to one request line (with a header block after it).
  std::string Ask(std::string_view method, std::string_view target) {
    // Method and target go in unchanged, so a test can send a lower-case method or control
    // characters.
    FakeConnection c(std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    server.HandleClient(c);
    return c.Sent();
  }
  // An empty route gives the token with a slash after it, which is the address of the index page.
  std::string In(std::string_view route) { return "/" + server.Token() + "/" + std::string(route); }

  std::vector<std::string> calls;
  std::optional<std::string> avatar;
  // Declared last, so it is built after the members its host functions use and destroyed before
  // them.
  Ui::Server server;
};

TEST_F(UiServerTest, TokenIsTwentyFourLowerHexDigitsNewEachTime) {
  EXPECT_EQ(server.Token().size(), 24u);
  EXPECT_EQ(server.Token().find_first_not_of("0123456789abcdef"), std::string::npos) << server.Token();
  Ui::Server other(MakeHost());
  EXPECT_NE(other.Token(), server.Token());
}

// Resource keys ignore case and are percent-decoded, but the token, the method and the action
// names must match exactly. The state answers GET and POST, while the actions answer POST only. A
// query does not change which route is chosen.
TEST_F(UiServerTest, RouteTable) {
  const std::string html = Reply(200, "text/html; charset=utf-8", "<!doctype html>");
  std::string upper = server.Token();
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string method, target, reply;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"GET", In(""), html, {}},
      {"GET", In("INDEX.HTML"), html, {}},
      {"GET", In("index.html?v=2"), html, {}},
      {"GET", In("logo.svg"), Reply(200, "image/svg+xml", "<svg/>"), {}},
      {"GET", In("fonts%2Fexo2-latin.woff2"), Reply(200, "font/woff2", "wOF2"), {}},
      {"GET", In("Fonts/EXO2-latin.WOFF2"), Reply(200, "font/woff2", "wOF2"), {}},
      {"GET", In("n/zintor-ok.ico"), Reply(200, "application/octet-stream", "ICO"), {}},
      {"GET", In("ui/index.html"), kNotFound, {}},
      {"GET", "/" + upper + "/", kNotFound, {}},
      {"GET", "/" + server.Token(), kNotFound, {}},
      {"GET", "/index.html", kNotFound, {}},
      {"GET", "/", kNotFound, {}},
      {"GET", In("nothing"), kNotFound, {}},
      {"GET", In("state"), Reply(200, "application/json", R"({"status":"ok"})"), {}},
      {"POST", In("state"), Reply(200, "application/json", R"({"status":"ok"})"), {}},
      {"GET", In("avatar"), Reply(404, "image/png", ""), {}},
      {"POST", In("login"), kOk, {"login"}},
      {"GET", In("login"), kNotFound, {}},
      {"post", In("login"), kNotFound, {}},
      {"POST", In("Login"), kNotFound, {}},
      {"POST", In("logout"), kOk, {"logout"}},
      {"POST", In("close"), kOk, {"close"}},
      {"GET", In("close"), kNotFound, {}},
      {"POST", In("open-site"), kOk, {"open https://site.test"}},
      {"POST", In("open-help"), kOk, {"open https://site.test/zintor#security"}},
      {"POST", In("open-help?x=1"), kOk, {"open https://site.test/zintor#security"}},
      {"GET", In("open-help"), kNotFound, {}},
      {"POST", "/" + upper + "/login", kNotFound, {}},
  };
  for (const Case& c : cases) {
    // Each case must show only its own calls; one left over from the case before would fail the
    // comparison.
    calls.clear();
    EXPECT_EQ(Ask(c.method, c.target), c.reply) << c.method << " " << c.target;
    EXPECT_EQ(calls, c.calls) << c.method << " " << c.target;
  }
}

// Each host function notes how many writes the connection had seen when it was called: 1 means the
// reply was already out, 0 would mean the action came first.
TEST_F(UiServerTest, ActionRoutesReplyBeforeTheyAct) {
  // The host functions are set up before any connection exists, so they reach the current one
  // through this pointer, which must be set before HandleClient.
  FakeConnection* current = nullptr;
  size_t writesAtCall = 0;
  Ui::ServerHost h = MakeHost();
  h.startLogin = h.logout = h.closeWindow = [&] { writesAtCall = current->writes.size(); };
  Ui::Server s(std::move(h));
  for (std::string route : {"login", "logout", "close"}) {
    FakeConnection c("POST /" + s.Token() + "/" + route + " HTTP/1.1\r\n\r\n");
    current = &c;
    // Back to 0, so a route that never calls its function fails instead of keeping the 1 of the
    // route before.
    writesAtCall = 0;
    s.HandleClient(c);
    EXPECT_EQ(writesAtCall, 1u) << route;  // the empty reply is one write
    EXPECT_EQ(c.Sent(), kOk) << route;
  }
}

TEST_F(UiServerTest, OneReadOfAtMost4096BytesWithAThreeSecondTimeOut) {
  // A request line longer than the read is handled as cut where the read ends.
  std::string target = In("state") + std::string(5000, 'a');
  FakeConnection c("GET " + target + " HTTP/1.1\r\n\r\n");
  server.HandleClient(c);
  EXPECT_EQ(c.timeout, 3000);
  EXPECT_EQ(c.reads, 1);
  EXPECT_EQ(c.asked, 4096u);
  // The 4096 bytes hold no CR LF, so all of them count as the request line. The route is then
  // "state" with a run of "a" behind it, which matches nothing.
  EXPECT_EQ(c.Sent(), kNotFound);
}

TEST_F(UiServerTest, NoReplyWithoutARequestLine) {
  // A request line needs at least one space. In the third input the line ends at the first CR LF,
  // so the space after "/x" comes too late to count.
  for (std::string input : {"", "GET", "GET\r\n/x y\r\n\r\n", "\r\n\r\n"}) {
    FakeConnection c(input);
    server.HandleClient(c);
    EXPECT_EQ(c.Sent(), "") << input;
  }
  FakeConnection timedOut("", true);
  server.HandleClient(timedOut);
  EXPECT_EQ(timedOut.Sent(), "");
}

TEST_F(UiServerTest, FailuresEndTheRequestSilently) {
  // A host function that throws ends the request where it stands: no reply
  // follows, and HandleClient returns as usual.
  Ui::ServerHost h = MakeHost();
  h.state = []() -> std::string { throw JsonError("UiState.cpu: NaN cannot be written"); };
  h.openUrl = [this](const std::string& url) {
    // Noted before the throw, so the list proves the call was made although no reply followed.
    calls.push_back("open " + url);
    throw std::runtime_error("no browser");
  };
  Ui::Server s(std::move(h));
  struct Case {
    std::string request;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"GET /" + s.Token() + "/state HTTP/1.1\r\n\r\n", {}},
      {"POST /" + s.Token() + "/open-site HTTP/1.1\r\n\r\n", {"open https://site.test"}},
      {"POST /" + s.Token() + "/open-help HTTP/1.1\r\n\r\n", {"open https://site.test/zintor#security"}},
  };
  for (const Case& c : cases) {
    calls.clear();
    FakeConnection conn(c.request);
    s.HandleClient(conn);
    // Nothing sent means that the two open routes call openUrl before they reply, the reverse of
    // login, logout and close.
    EXPECT_EQ(conn.Sent(), "") << c.request;
    EXPECT_EQ(calls, c.calls) << c.request;
  }
}

TEST_F(UiServerTest, EveryPostIsLoggedByItsLastSegmentBeforeTheTokenTest) {
  // Earlier tests write to the same log, so only the text after this offset is looked at.
  size_t before = LogText().size();
  EXPECT_EQ(Ask("POST", "/outside/x"), kNotFound);
  EXPECT_EQ(Ask("POST", In("size?h=300")), kOk);
  EXPECT_EQ(Ask("GET", In("state")), Reply(200, "application/json", R"({"status":"ok"})"));
  // Only CR LF ends the request line, so the bare line feed and the escape byte belong to the
  // path. The log shows "?" for each of them, which keeps the entry on one line.
  EXPECT_EQ(Ask("POST", "/x/forged\n2026-01-01\x1b[2Jline"), kNotFound);
  std::string log = LogText().substr(before);
  EXPECT_NE(log.find(" окно: x\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" окно: forged?2026-01-01?[2Jline\r\n"), std::string::npos) << log;
  // The first line feed in the new text has to be the second half of a CR LF.
  EXPECT_EQ(log.find('\n'), log.find("\r\n") + 1) << log;
  EXPECT_NE(log.find(" окно: size\r\n"), std::string::npos) << log;
  // A GET leaves no entry.
  EXPECT_EQ(log.find("state"), std::string::npos) << log;
}

// Below the right token the observer gets the route without the token. For any other path it gets
// the whole target, even though the reply is a 404. A GET does not reach it.
TEST_F(UiServerTest, PostObserverSeesTheRouteWithItsQueryAndTheBody) {
  std::vector<std::string> seen;
  Ui::ServerHost h = MakeHost();
  h.onPost = [&](std::string_view target, std::string_view body) {
    // Copied into a string of its own, since a view need not stay valid after the call.
    seen.push_back(std::string(target) + "|" + std::string(body));
  };
  Ui::Server s(std::move(h));
  // A braced list in a range-for needs one element type, hence the explicit std::string around the
  // plain literal.
  for (std::string request : {"POST /" + s.Token() + "/size?h=480 HTTP/1.1\r\nHost: x\r\n\r\n",
                              "POST /" + s.Token() + "/login HTTP/1.1\r\n\r\nbody",
                              std::string("POST /elsewhere/x HTTP/1.1\r\n\r\n"),
                              "GET /" + s.Token() + "/state HTTP/1.1\r\n\r\n"}) {
    FakeConnection c(request);
    s.HandleClient(c);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"size?h=480|", "login|body", "/elsewhere/x|"}));
}

// The query must start with "?h=" and hold one whole number, with a sign or white space allowed,
// up to its end or a second "?". A readable number is clamped to 200..640, so -7 gives 200. One
// too large for 32 bits is ignored rather than clamped.
TEST_F(UiServerTest, SizeStoresTheClampedHeightAndAlwaysRepliesOk) {
  struct Case {
    std::string query;
    int32_t stored;  // -1: unchanged
  };
  const Case cases[] = {
      {"?h=50", 200},      {"?h=9999", 640},   {"?h=480", 480},     {"?h=200", 200},
      {"?h=640", 640},     {"?h=-7", 200},     {"?h=+300", 300},    {"?h=\t301\t", 301},
      {"?h=302?x=1", 302}, {"?h=abc", -1},     {"?w=300&h=300", -1}, {"", -1},
      {"?h=", -1},         {"?h=300&w=1", -1}, {"?h=3.5", -1},      {"?h=99999999999", -1},
      {"?x?h=300", -1},    {"?H=300", -1},
  };
  for (const Case& c : cases) {
    // 7 lies outside 200..640, so no request can store it; finding it afterwards proves that
    // nothing was written.
    WebWindow::RequestedHeight = 7;
    EXPECT_EQ(Ask("POST", In("size" + c.query)), kOk) << c.query;
    EXPECT_EQ(WebWindow::RequestedHeight.load(), c.stored < 0 ? 7 : c.stored) << c.query;
  }
  WebWindow::RequestedHeight = 7;
  EXPECT_EQ(Ask("GET", In("size?h=300")), kNotFound);
  EXPECT_EQ(WebWindow::RequestedHeight.load(), 7);
  // The value is shared by the whole process, so it is not left at 7 for later tests.
  WebWindow::RequestedHeight = 0;
}

TEST_F(UiServerTest, AvatarFileIsServedAsPng) {
  std::string file = JoinPath(TempDir("ui-avatar"), "76561198000000001.png");
  // The bytes include one above 0x7F and a CR LF, so an equal reply shows that the file is sent
  // without text conversion.
  WriteFileBytes(file, std::string("\x89PNG\r\n", 6));
  avatar = file;
  EXPECT_EQ(Ask("GET", In("avatar")), Reply(200, "image/png", std::string("\x89PNG\r\n", 6)));
  // A path whose file is gone gets the same reply as no path at all: an empty 404 that still has
  // the image type, not the "nf" text.
  avatar = JoinPath(TempDir("ui-avatar"), "missing.png");
  EXPECT_EQ(Ask("GET", In("avatar")), Reply(404, "image/png", ""));
}

// Only what follows the last dot of the last path part counts: "x.html.gz" goes by "gz", and the
// dot in "a.b/noext" belongs to the folder. Unlisted extensions get the general binary type.
TEST(UiServerParts, ContentTypeByLowerCasedExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "text/html; charset=utf-8"}, {"INDEX.HTML", "text/html; charset=utf-8"},
      {"logo.svg", "image/svg+xml"},              {"fonts/exo2-latin.woff2", "font/woff2"},
      {"n/zintor-ok.ico", "application/octet-stream"}, {"noext", "application/octet-stream"},
      {"a.b/noext", "application/octet-stream"},  {"page.htm", "application/octet-stream"},
      {"x.html.gz", "application/octet-stream"},  {"", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(Ui::ContentType(key), type) << key;
}

// Decoding is a single pass, so "%25%32%46" stops at "%2F" and does not go on to "/". Incomplete
// or invalid escapes stay as they are, "+" is not a space, and a byte that is not valid UTF-8
// becomes U+FFFD.
TEST(UiServerParts, PercentDecoding) {
  const std::pair<std::string, std::string> cases[] = {
      {"fonts%2Fexo2-latin.woff2", "fonts/exo2-latin.woff2"},
      {"a+b", "a+b"},
      {"%D0%9F%d0%b5", "Пе"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz1", "%zz1"},
      {"%25%32%46", "%2F"},
      {"%FF", "\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Ui::PercentDecode(in), out) << in;
}

TEST(UiServerParts, RequestLineParts) {
  // The line is split at every space, so two spaces in a row make an empty second part, and that
  // part is the target.
  auto r = Ui::ParseRequest("GET  /x HTTP/1.1\r\n\r\n");  // empty parts count
  ASSERT_TRUE(r);
  EXPECT_EQ(r->target, "");
  r = Ui::ParseRequest("POST /t/size?h=3?x HTTP/1.1\r\nA: b\r\n\r\nrest");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->post);
  // The target keeps everything, while the path stops at the first "?".
  EXPECT_EQ(r->target, "/t/size?h=3?x");
  EXPECT_EQ(r->path, "/t/size");
  EXPECT_EQ(r->body, "rest");
  // No CR LF: the whole text is the line. Bytes above 0x7F read as "?",
  // which then starts the query.
  r = Ui::ParseRequest("GET /t/a\xD0\x9F");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->post);
  EXPECT_EQ(r->target, "/t/a??");
  EXPECT_EQ(r->path, "/t/a");
  // Without a space there is no second part and parsing fails; with one the second part exists,
  // although it is empty.
  EXPECT_FALSE(Ui::ParseRequest("GET"));
  EXPECT_TRUE(Ui::ParseRequest("GET "));
}

TEST(UiServerParts, ResourceKeysDropTheFolderPrefix) {
  Ui::ResourceMap map({"ui/index.html", "ui/fonts\\tektur-digits.woff2", "icon/zintor-bad.ico"});
  ASSERT_TRUE(map.Find("fonts/TEKTUR-digits.woff2"));
  // The result points to the full embedded name, which is what the resource function has to be
  // asked for.
  EXPECT_EQ(*map.Find("fonts/TEKTUR-digits.woff2"), "ui/fonts\\tektur-digits.woff2");
  EXPECT_EQ(*map.Find("Index.html"), "ui/index.html");
  EXPECT_EQ(*map.Find("n/zintor-bad.ico"), "icon/zintor-bad.ico");
  // Backslashes are turned into slashes in the embedded names only, not in the key that is looked
  // up.
  EXPECT_EQ(map.Find("fonts\\tektur-digits.woff2"), nullptr);
  EXPECT_EQ(map.Find("icon/zintor-bad.ico"), nullptr);
}

}  // namespace

namespace {

// Over a real loopback socket (natively and under Wine).
TEST(UiServerSocket, AnswersStateOn127001) {
  // This test has no fixture to set the program folder, so it does so itself and can run alone.
  Program::UseDir(TempDir("ui-server-program"));
  // Only `state` is filled in. The other functions stay empty, so this server can be asked for the
  // state only.
  Ui::ServerHost h;
  h.state = [] { return std::string(R"({"beats":3})"); };
  Ui::Server server(std::move(h));
  server.Listen();
  server.Run();
  ASSERT_TRUE(server.Url().starts_with("http://127.0.0.1:" + std::to_string(server.Port()) + "/" +
                                       server.Token() + "/"));
  // Three connections in a row show that the server goes on accepting after it has closed one.
  for (int i = 0; i < 3; ++i) {
    Ui::Net::Socket c = Ui::Net::ConnectLoopback(static_cast<uint16_t>(server.Port()));
    Ui::Net::SendAll(c.Get(), "GET /" + server.Token() + "/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Keeps a server that never answers from blocking the test for good.
    Ui::Net::SetReceiveTimeout(c.Get(), 10000);
    std::string reply;
    // A reply may arrive in several pieces; they are joined until Receive returns 0.
    char buffer[1024];
    while (size_t n = Ui::Net::Receive(c.Get(), buffer, sizeof buffer)) reply.append(buffer, n);
    EXPECT_EQ(reply, Reply(200, "application/json", R"({"beats":3})"));
  }
}

}  // namespace
