// The screenshot upload: the signed request with and without a picture, its
// paced body, the log lines, errors, and the shot thread's claim.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "base/program.h"
#include "base/error.h"
#include "base/fs.h"
#include "site/crypto.h"
#include "site/shot_upload.h"
#include "support/fake_site.h"
#include "support/test_support.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

std::string LogText() {
  std::string path = JoinPath(Program::Dir(), "zintor.log");
  return FileExists(path) ? ReadFileBytes(path) : std::string();
}

// The log lines written since `from`, without their time stamps.
std::vector<std::string> LogSince(size_t from) {
  std::vector<std::string> lines;
  std::string text = LogText().substr(from);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at + 20, end - at - 20));  // "yyyy-MM-dd HH:mm:ss "
    at = end + 2;
  }
  return lines;
}

void WaitIdle(const std::atomic<int>& busy) {
  while (busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class ShotUpload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Program::UseDir(TempDir("shot-program")); }
  void SetUp() override { logFrom = LogText().size(); }

  Site::ShotJob Job(std::function<ShotPicture()> capture) {
    return {"tok-1", Text("dev-7"), key, http, std::move(capture), std::make_shared<std::atomic<int>>(1)};
  }
  bool Signed(const std::string& sig, const std::string& text) const {
    return key->Verify(text, Crypto::Base64Decode(sig));
  }

  std::shared_ptr<SoftKey> key = SoftKey::Generate();
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  size_t logFrom = 0;
};

TEST_F(ShotUpload, APictureIsSignedOverItsDigestAndSentInPieces) {
  std::string jpeg(40000, '\0');
  for (size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = char(i * 31 + (i >> 8));
  http->Push(200, "", "");
  Site::SendShot(Job([&] { return ShotPicture{jpeg, "gdi:DuplicateOutput 0x80004001"}; }));

  auto reqs = http->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const HttpRequest& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "/api/zintor/shot");
  ASSERT_EQ(r.headers.size(), 4u);
  const std::string sig = r.headers[2].second;
  EXPECT_EQ(r.headers, (Headers{{"x-device", "dev-7"}, {"x-token", "tok-1"}, {"x-sig", sig},
                                {"x-how", "gdi%3ADuplicateOutput%200x80004001"}}));
  EXPECT_TRUE(Signed(sig, "tok-1." + Crypto::Sha256Hex(jpeg)));
  EXPECT_EQ(r.contentType, "image/jpeg");
  EXPECT_EQ(r.body, jpeg);
  // 40000 bytes: 16384, 16384 and 7232, each followed by 64 ms.
  EXPECT_EQ(r.pieceSize, 16384u);
  EXPECT_EQ(r.pieceDelayMs, 64);
  EXPECT_EQ(LogSince(logFrom), std::vector<std::string>{"снимок: 39 КБ, сайт 200"});
}

TEST_F(ShotUpload, WithoutAPictureTheSiteLearnsThatThereIsNone) {
  http->Push(404, "<h1>нет</h1>", "text/html");  // an error status changes nothing
  Site::SendShot(Job([] { return ShotPicture{std::nullopt, "dxgi"}; }));

  auto reqs = http->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const HttpRequest& r = reqs[0];
  ASSERT_EQ(r.headers.size(), 4u);
  const std::string sig = r.headers[3].second;
  EXPECT_EQ(r.headers, (Headers{{"x-device", "dev-7"}, {"x-token", "tok-1"}, {"x-none", "1"}, {"x-sig", sig}}));
  EXPECT_TRUE(Signed(sig, "tok-1.none"));
  EXPECT_EQ(r.contentType, "");
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.pieceSize, 0u);
  EXPECT_EQ(LogSince(logFrom), std::vector<std::string>{"снимок: игра не на переднем плане, сайт 404"});
}

TEST_F(ShotUpload, ErrorsAreLoggedByTypeNameAndEndTheUpload) {
  struct Case {
    const char* what;
    std::function<ShotPicture()> capture;
    std::function<HttpResponse(const HttpRequest&)> answer;
    bool noKey;
    const char* line;
  } cases[] = {
      {"the time-out", [] { return ShotPicture{std::string(10, 'j'), "dxgi"}; },
       [](const HttpRequest&) -> HttpResponse { throw TimeoutError("net_http_request_timedout, 90"); }, false,
       "снимок: TimeoutError"},
      {"a network error", [] { return ShotPicture{}; },
       [](const HttpRequest&) -> HttpResponse { throw HttpError("WinHttpSendRequest failed (12029)"); }, false,
       "снимок: HttpError"},
      {"an error of the GDI copy", []() -> ShotPicture { throw Error("GdiError", "CreateDIBSection failed"); },
       nullptr, false, "снимок: GdiError"},
      {"no memory", []() -> ShotPicture { throw std::bad_alloc(); }, nullptr, false, "снимок: OutOfMemoryError"},
      {"no device key", [] { return ShotPicture{}; }, nullptr, true, "снимок: InvalidOperationError"},
  };
  for (const auto& c : cases) {
    http = std::make_shared<FakeHttp>();
    http->SetHandler(c.answer);
    Site::ShotJob job = Job(c.capture);
    if (c.noKey) job.key = nullptr;
    const size_t from = LogText().size();
    EXPECT_NO_THROW(Site::SendShot(job)) << c.what;
    EXPECT_EQ(LogSince(from), std::vector<std::string>{c.line}) << c.what;
  }
}

TEST(ShotMethodHeader, FirstEightyCharactersPercentEncoded) {
  const std::string hundred(100, 'a');
  std::string cyrillic80;  // 80 two-byte characters, then one more
  for (int i = 0; i < 81; ++i) cyrillic80 += "ж";
  std::string encoded80;
  for (int i = 0; i < 80; ++i) encoded80 += "%D0%B6";
  struct Case {
    std::string method, header;
  } cases[] = {
      {"dxgi", "dxgi"},
      {"gdi:DuplicateOutput 0x80004001", "gdi%3ADuplicateOutput%200x80004001"},
      {"gdi:нет DXGI", "gdi%3A%D0%BD%D0%B5%D1%82%20DXGI"},
      {"gdi:формат 24", "gdi%3A%D1%84%D0%BE%D1%80%D0%BC%D0%B0%D1%82%2024"},
      {"AZaz09-._~!*'()%+/", "AZaz09-._~%21%2A%27%28%29%25%2B%2F"},
      {hundred, std::string(80, 'a')},
      {cyrillic80, encoded80},
      // A surrogate pair that the cut would split is left out whole.
      {std::string(79, 'a') + "\U0001F600", std::string(79, 'a')},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShotMethodHeader(c.method), c.header) << c.method;
}

class ShotThread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Program::UseDir(TempDir("shot-program")); }
  void SetUp() override { fake.tpm.works = false; }

  std::unique_ptr<Site> Make(SiteOptions o) {
    auto site = fake.Make(TempDir(std::string("shot-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()),
                          std::move(o));
    fake.api->Push(200, R"({"deviceId":"d1"})");
    fake.api->Push(200, R"({"nonce":"n1"})");
    EXPECT_TRUE(site->Beat());
    return site;
  }

  FakeSite fake;
};

TEST_F(ShotThread, AThreadThatCannotStartReleasesTheClaim) {
  bool refuse = true;
  std::atomic<int> captures{0};
  SiteOptions o;
  o.captureShot = [&] {
    ++captures;
    return ShotPicture{};
  };
  o.startThread = [&](std::function<void()> body) {
    if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(std::move(body)).detach();
  };
  auto site = Make(o);
  fake.download->SetHandler([](const HttpRequest&) { return HttpResponse{200, "", ""}; });

  // The beat ends with the error, after the rest of the answer was applied.
  fake.api->Push(200, R"({"nonce":"n2","status":"ok","shot":"t1"})");
  try {
    site->Beat();
    ADD_FAILURE() << "no error";
  } catch (const std::system_error&) {
  }
  EXPECT_EQ(*site->ShotBusy, 0);
  EXPECT_EQ(site->Nonce.Get(), "n2");
  EXPECT_EQ(site->Status.Get(), "ok");

  // The next request is served.
  refuse = false;
  fake.api->Push(200, R"({"nonce":"n3","shot":"t2"})");
  EXPECT_TRUE(site->Beat());
  WaitIdle(*site->ShotBusy);
  EXPECT_EQ(captures, 1);
  auto uploads = fake.download->Requests();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].headers[1].second, "t2");
}

TEST_F(ShotThread, AnUploadOutlivesItsSite) {
  std::atomic<bool> release{false};
  SiteOptions o;
  o.captureShot = [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ShotPicture{std::string(3000, 'j'), "dxgi"};
  };
  auto site = Make(o);
  std::vector<HttpRequest> seen;
  fake.download->SetHandler([&](const HttpRequest& r) {
    seen.push_back(r);
    return HttpResponse{200, "", ""};
  });
  fake.api->Push(200, R"({"nonce":"n2","shot":"t1"})");
  ASSERT_TRUE(site->Beat());
  const auto busy = site->ShotBusy;
  const auto key = site->Key.Get();
  const size_t from = LogText().size();
  site.reset();

  release = true;
  WaitIdle(*busy);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers[0], (std::pair<std::string, std::string>{"x-device", "d1"}));
  EXPECT_TRUE(key->Verify("t1." + Crypto::Sha256Hex(std::string(3000, 'j')),
                          Crypto::Base64Decode(seen[0].headers[2].second)));
  EXPECT_EQ(LogSince(from), std::vector<std::string>{"снимок: 2 КБ, сайт 200"});
}

}  // namespace
