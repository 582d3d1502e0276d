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
  EXPECT_EQ(ResolveUrl("https://site:1", "HTTP://cdn.example/f.exe"), "HTTP://cdn.example/f.exe");
  EXPECT_EQ(ResolveUrl("https://site:1", "files/f.exe"), "https://site:1/files/f.exe");
}

}  // namespace
