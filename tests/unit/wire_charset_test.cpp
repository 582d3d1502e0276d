/*
 * Checks how raw bytes become UTF-8 text before the JSON reader sees them. HTTP bodies are decoded
 * by the charset their content type names, stored files by the byte order mark they open with.
 * Tables pair input bytes with the expected text, damaged input included, which has to yield
 * U+FFFD instead of an error. Two cases carry on into Json::Read to show that decoded text parses.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/fs.h"
#include "support/test_support.h"
#include "wire/charset.h"
#include "wire/json.h"

namespace {
// Takes numbers so that zero bytes survive: a plain literal turned into a std::string would end at
// its first zero, and UTF-16 or UTF-32 text of ASCII letters is full of them.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}
}  // namespace

TEST(WireCharset, CharsetOfContentType) {
  struct Case {
    const char* type;
    const char* charset;
  } cases[] = {
      {"application/json; charset=utf-8", "utf-8"},
      {"application/json;charset=\"UTF-16\"", "utf-16"},
      {"text/plain; format=x; Charset = ISO-8859-1 ", "iso-8859-1"},
      {"application/json", ""},
      {"", ""},
      {"text/html; boundary=a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CharsetOf(c.type), c.charset) << c.type;
}

// Without a mark, plain utf-16 is read low byte first: 0x1F, 0x04 gives U+041F. In the second
// utf-32be unit 0x00110000 lies beyond U+10FFFF, and the single byte after it is a cut-off unit,
// hence two U+FFFD.
TEST(WireCharset, HttpBodies) {
  const std::string pe = "\xD0\x9F";  // Cyrillic Pe, U+041F
  struct Case {
    const char* type;
    std::string body;
    std::string text;
  } cases[] = {
      {"application/json", "{}" + pe, "{}" + pe},
      {"application/json; charset=utf-8", "\xEF\xBB\xBF{}", "{}"},
      {"application/json; charset=UTF-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"application/json; charset=utf-16", B({'{', 0, '}', 0, 0x1F, 0x04}), "{}" + pe},
      {"application/json; charset=utf-16le", B({0xFF, 0xFE, 'a', 0}), "a"},
      {"application/json; charset=utf-16be", B({0, 'a', 0xD8, 0x3D, 0xDE, 0x00}), "a\xF0\x9F\x98\x80"},
      {"application/json; charset=utf-16", B({0x00, 0xD8, 'a', 0, 'b'}), "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
      {"application/json; charset=utf-32", B({'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0}), "a\xF0\x9F\x98\x80"},
      {"application/json; charset=utf-32be", B({0, 0, 0, 'a', 0, 0x11, 0, 0, 0}), "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"application/json; charset=us-ascii", "a\xE9", "a\xEF\xBF\xBD"},
      {"application/json; charset=iso-8859-1", "a\xE9", "a\xC3\xA9"},
      {"application/json; charset=latin1", "\xFF", "\xC3\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHttpText(c.body, c.type), c.text) << c.type;

  try {
    DecodeHttpText("{}", "application/json; charset=koi8-r");
    ADD_FAILURE() << "unknown charset accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.Type(), "JsonError");
    EXPECT_EQ(e.Message(), "the answer's charset \"koi8-r\" is not known");
  }
  // A decoded UTF-16 answer reads as a beat answer.
  std::string body = B({'{', 0, '"', 0, 'e', 0, 'v', 0, 'e', 0, 'r', 0, 'y', 0, '"', 0, ':', 0, '7', 0, '}', 0});
  EXPECT_EQ(Json::Read<BeatOut>(DecodeHttpText(body, "application/json; charset=utf-16")).every, 7);
}

// FF FE opens both the UTF-16 and the UTF-32 little-endian mark, so the longer FF FE 00 00 has to
// win; read as UTF-16, the fifth row would hold NUL characters around its braces.
TEST(WireCharset, StoredFilesByByteOrderMark) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"{\"tpm\":true}", "{\"tpm\":true}"},
      {"\xEF\xBB\xBF{}", "{}"},
      {B({0xFF, 0xFE, '{', 0, '}', 0}), "{}"},
      {B({0xFE, 0xFF, 0, '{', 0, '}'}), "{}"},
      {B({0xFF, 0xFE, 0, 0, '{', 0, 0, 0, '}', 0, 0, 0}), "{}"},
      {B({0, 0, 0xFE, 0xFF, 0, 0, 0, '{', 0, 0, 0, '}'}), "{}"},
      {B({0xFF, 0xFE, 0x00, 0xDC, 'x'}), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // lone low surrogate, odd byte
      {"\xC3(", "\xEF\xBF\xBD("},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeStoredText(c.bytes), c.text);

  std::string dir = TempDir("wire_charset");
  std::string path = JoinPath(dir, "device.json");
  WriteFileBytes(path, "\xEF\xBB\xBF{\"deviceId\":\"d\"}");
  EXPECT_EQ(Json::Read<Saved>(ReadStoredText(path)).deviceId, "d");
  WriteStoredText(path, Json::Write(Saved{"d", "k", true}));
  // Compares raw bytes, because ReadStoredText would drop a mark added on writing and hide it.
  EXPECT_EQ(ReadFileBytes(path), R"({"deviceId":"d","key":"k","tpm":true})");
  EXPECT_THROW(ReadStoredText(JoinPath(dir, "missing.json")), Error);
}
