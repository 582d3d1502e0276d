#include <gtest/gtest.h>

#include "base/error.h"
#include "base/fs.h"
#include "site/http.h"
#include "support/test_support.h"

namespace {

std::string Fixture(const std::string& name) { return ReadFileBytes(TestData("site/" + name)); }

TEST(SiteHttp, DecodesEveryOfferedEncoding) {
  const std::string plain = Fixture("answer.json");
  struct Case { const char* encoding; const char* file; };
  for (const Case& c : {Case{"gzip", "answer.json.gz"}, Case{"deflate", "answer.json.zz"},
                        Case{"deflate", "answer.json.raw"}, Case{"br", "answer.json.br"},
                        Case{"BR", "answer.json.br"}, Case{" gzip ", "answer.json.gz"}})
    EXPECT_EQ(DecodeContent(c.encoding, Fixture(c.file)), plain) << c.encoding << " " << c.file;
}

TEST(SiteHttp, PlainAndUnknownEncodingsStayAsSent) {
  EXPECT_EQ(DecodeContent("", "{}"), "{}");
  EXPECT_EQ(DecodeContent("identity", "{}"), "{}");
  EXPECT_EQ(DecodeContent("zstd", "\x28\xb5"), "\x28\xb5");
}

TEST(SiteHttp, LayeredEncodingsDecodeLastFirst) {
  // gzip applied first, then identity: "gzip, identity".
  EXPECT_EQ(DecodeContent("gzip, identity", Fixture("answer.json.gz")), Fixture("answer.json"));
}

TEST(SiteHttp, DamagedBodiesAreErrors) {
  std::string gz = Fixture("answer.json.gz");
  for (const auto& [enc, body] : std::vector<std::pair<std::string, std::string>>{
           {"gzip", gz.substr(0, gz.size() / 2)}, {"gzip", "not gzip"}, {"br", "\xff\xff\xff"},
           {"br", Fixture("answer.json.br").substr(0, 20)}, {"deflate", Fixture("answer.json.zz").substr(0, 10)}}) {
    try {
      DecodeContent(enc, body);
      ADD_FAILURE() << enc << " decoded a damaged body";
    } catch (const Error& e) {
      EXPECT_EQ(e.Type(), "HttpError");
    }
  }
}

TEST(SiteHttp, ResolveUrl) {
  EXPECT_EQ(ResolveUrl("https://site:1", "/api/zintor/beat"), "https://site:1/api/zintor/beat");
  EXPECT_EQ(ResolveUrl("https://site:1", "https://cdn.example/f.exe"), "https://cdn.example/f.exe");
  EXPECT_EQ(ResolveUrl("https://site:1", "files/f.exe"), "https://site:1/files/f.exe");
  // "//host/..." keeps the base's scheme and takes its own host.
  EXPECT_EQ(ResolveUrl("https://site:1", "//cdn.example/f.exe"), "https://cdn.example/f.exe");
  EXPECT_EQ(ResolveUrl("http://site:1", "//cdn.example/f.exe"), "http://cdn.example/f.exe");
  // From an https base, plain http is refused.
  EXPECT_EQ(ResolveUrl("http://site:1", "http://cdn.example/f.exe"), "http://cdn.example/f.exe");
  for (const char* url : {"http://cdn.example/f.exe", "HTTP://cdn.example/f.exe", "http://site:1/x"}) {
    try {
      ResolveUrl("https://site:1", url);
      ADD_FAILURE() << url;
    } catch (const Error& e) {
      EXPECT_EQ(e.Type(), "HttpError");
      EXPECT_EQ(e.Message(), "адрес сайта без https отклонён");
    }
  }
}

// Bodies that decode to far more than is taken stop at the limit, with the
// error the log shows; so does decoding past the deadline.
TEST(SiteHttp, DecodingStopsAtItsLimits) {
  const std::string plain = Fixture("answer.json");
  const DecodeLimits mib16{size_t{16} << 20};
  auto error = [](const std::string& encoding, const std::string& body, const DecodeLimits& limits) -> std::string {
    try {
      DecodeContent(encoding, body, limits);
      return "none";
    } catch (const Error& e) {
      return e.Type() + ": " + e.Message();
    }
  };
  const std::string tooLarge = "HttpError: ответ сайта слишком велик (больше 16 МиБ после распаковки)";
  EXPECT_EQ(error("br", Fixture("zeros-32m.br"), mib16), tooLarge);
  EXPECT_EQ(error("gzip, gzip", Fixture("zeros-32m.gz.gz"), mib16), tooLarge);
  EXPECT_EQ(error("gzip,identity ,gzip", Fixture("zeros-32m.gz.gz"), mib16), tooLarge);
  EXPECT_EQ(error("gzip, gzip, gzip", "", mib16), "HttpError: ответ сайта сжат больше двух раз");
  EXPECT_EQ(error("br, deflate, identity, gzip", "", {}), "HttpError: ответ сайта сжат больше двух раз");
  // Exactly at the limit is taken.
  EXPECT_EQ(DecodeContent("gzip", Fixture("answer.json.gz"), {plain.size()}), plain);
  EXPECT_EQ(error("gzip", Fixture("answer.json.gz"), {plain.size() - 1}),
            "HttpError: ответ сайта слишком велик (больше " + std::to_string(plain.size() - 1) +
                " байт после распаковки)");
  const DecodeLimits late{0, std::chrono::steady_clock::now() - std::chrono::milliseconds(1)};
  EXPECT_EQ(error("br", Fixture("zeros-32m.br"), late), "TimeoutError: net_http_request_timedout");
  EXPECT_EQ(error("identity", plain, late), "none");  // nothing to decode
}

TEST(SiteHttp, HeaderTextsAreRefusedUnlessPrintableAscii) {
  struct Case { std::string name, value; bool ok; };
  const std::vector<Case> cases = {
      {"x-token", "abc-DEF_123 ~!", true},
      {"x-token", "a\r\nX-Evil: 1", false},
      {"x-token", "a\nb", false},
      {"x-token", std::string("a\0b", 3), false},
      {"x-token", "a\tb", false},
      {"x-token", "a\x7f", false},
      {"x-token", "\xD0\x96", false},
      {"x-to\r\nken", "a", false},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    HttpRequest req;
    req.headers = {{"x-device", "dev-1"}, {c.name, c.value}};
    if (c.ok) {
      EXPECT_NO_THROW(CheckRequestHeaders(req)) << c.value;
    } else {
      EXPECT_THROW(CheckRequestHeaders(req), Error) << c.value;
    }
  }
  HttpRequest type;
  type.contentType = "image/jpeg\r\nX-Evil: 1";
  EXPECT_THROW(CheckRequestHeaders(type), Error);
}

}  // namespace
