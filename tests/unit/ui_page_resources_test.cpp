// The page and its fonts and images are embedded under the names the
// loopback server maps to its routes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/resources.h"

namespace {

// Reads a page file from the source tree as raw bytes. A file that cannot be opened is reported
// without ending the test and comes back as an empty string.
std::string PageFile(const std::string& relative) {
  std::ifstream in(std::string(VZ_TEST_DATA) + "/../../src/ui/page/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(UiPageResources, EveryPageFileIsEmbeddedWithItsBytes) {
  // The embedded name of a font has a backslash after "fonts" while its path on disk has a slash,
  // so each case spells out both.
  const struct {
    const char* name;
    const char* file;
  } kCases[] = {
      {"ui/index.html", "index.html"},
      {"ui/icon.svg", "icon.svg"},
      {"ui/logo.svg", "logo.svg"},
      {"ui/fonts\\exo2-cyrillic.woff2", "fonts/exo2-cyrillic.woff2"},
      {"ui/fonts\\exo2-latin.woff2", "fonts/exo2-latin.woff2"},
      {"ui/fonts\\golostext-cyrillic.woff2", "fonts/golostext-cyrillic.woff2"},
      {"ui/fonts\\golostext-latin.woff2", "fonts/golostext-latin.woff2"},
      {"ui/fonts\\tektur-digits.woff2", "fonts/tektur-digits.woff2"},
  };
  for (const auto& c : kCases) {
    const Resources::Entry* entry = Resources::Find(c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    const std::string bytes = PageFile(c.file);
    // Without this check an unreadable file and an empty resource would compare equal and pass.
    EXPECT_FALSE(bytes.empty()) << c.file;
    EXPECT_EQ(entry->Bytes(), bytes) << c.name;
  }
}

}  // namespace
