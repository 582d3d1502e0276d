#include <gtest/gtest.h>

#include "base/text.h"

TEST(Text, Utf16RoundTripAndCounts) {
  const std::string s = "a\xD0\x9F\xF0\x9F\x98\x80";  // a, Cyrillic Pe, U+1F600
  EXPECT_EQ(Utf8ToUtf16(s), (std::u16string{u'a', 0x041F, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf16Length(s), 4u);
  EXPECT_EQ(TruncateUtf16(s, 3), "a\xD0\x9F");  // the pair is not split
  EXPECT_EQ(TruncateUtf16(s, 4), s);
}

TEST(Text, InvalidBytesBecomeReplacement) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xFF", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE2\x82", u"\uFFFD\uFFFD"},        // cut short
      {"ok\xF4\x90\x80\x80", u"ok\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(Text, Helpers) {
  EXPECT_EQ(ReplaceAll("Velk Zintor — a Velk Zintor — b", "Velk Zintor — ", ""), "a b");
  EXPECT_TRUE(EqualsIgnoreAsciiCase("CS2", "cs2"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("cs2x", "cs2"));
  const uint8_t b[] = {0x00, 0xAB, 0xFF};
  EXPECT_EQ(HexLower(b, 3), "00abff");
  EXPECT_EQ(HexUpper(b, 3), "00ABFF");
}
