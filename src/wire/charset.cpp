#include "wire/charset.h"

#include <cstdint>

#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::string Utf16(std::string_view b, bool bigEndian) {
  std::string out;
  out.reserve(b.size());
  auto unit = [&](size_t i) -> char32_t {
    auto lo = static_cast<unsigned char>(b[i + (bigEndian ? 1 : 0)]);
    auto hi = static_cast<unsigned char>(b[i + (bigEndian ? 0 : 1)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  size_t i = 0;
  for (; i + 1 < b.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      char32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  if (i < b.size()) AppendUtf8(out, kReplacement);
  return out;
}

std::string Utf32(std::string_view b, bool bigEndian) {
  std::string out;
  out.reserve(b.size());
  size_t i = 0;
  for (; i + 3 < b.size(); i += 4) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      auto byte = static_cast<unsigned char>(b[i + (bigEndian ? k : 3 - k)]);
      v = v << 8 | byte;
    }
    AppendUtf8(out, v);  // out of range and surrogates become U+FFFD
  }
  if (i < b.size()) AppendUtf8(out, kReplacement);
  return out;
}

std::string Ascii(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  for (char c : b) {
    if (static_cast<unsigned char>(c) < 0x80)
      out.push_back(c);
    else
      AppendUtf8(out, kReplacement);
  }
  return out;
}

std::string Latin1(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  for (char c : b) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string DropBom(std::string text) {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::string CharsetOf(std::string_view contentType) {
  size_t semi = contentType.find(';');
  while (semi != std::string_view::npos) {
    std::string_view rest = contentType.substr(semi + 1);
    size_t next = rest.find(';');
    std::string_view param = Trim(rest.substr(0, next));
    size_t eq = param.find('=');
    if (eq != std::string_view::npos && EqualsIgnoreAsciiCase(Trim(param.substr(0, eq)), "charset")) {
      std::string_view value = Trim(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = Trim(value.substr(1, value.size() - 2));
      return ToLowerAscii(value);
    }
    semi = next == std::string_view::npos ? next : semi + 1 + next;
  }
  return {};
}

std::string DecodeHttpText(std::string_view body, std::string_view contentType) {
  std::string cs = CharsetOf(contentType);
  std::string text;
  if (cs.empty() || cs == "utf-8" || cs == "utf8" || cs == "unicode-1-1-utf-8" ||
      cs == "unicode-2-0-utf-8") {
    text = ValidUtf8(body);
  } else if (cs == "utf-16" || cs == "utf-16le" || cs == "unicode" || cs == "ucs-2") {
    text = Utf16(body, false);
  } else if (cs == "utf-16be" || cs == "unicodefffe") {
    text = Utf16(body, true);
  } else if (cs == "utf-32" || cs == "utf-32le") {
    text = Utf32(body, false);
  } else if (cs == "utf-32be") {
    text = Utf32(body, true);
  } else if (cs == "us-ascii" || cs == "ascii" || cs == "ansi_x3.4-1968" || cs == "iso646-us" ||
             cs == "us") {
    text = Ascii(body);
  } else if (cs == "iso-8859-1" || cs == "iso_8859-1" || cs == "latin1" || cs == "l1" ||
             cs == "cp819" || cs == "ibm819" || cs == "iso-ir-100") {
    text = Latin1(body);
  } else {
    throw JsonError("the answer's charset \"" + cs + "\" is not known");
  }
  return DropBom(std::move(text));
}

std::string DecodeStoredText(std::string_view b) {
  if (StartsWith(b, "\xEF\xBB\xBF")) return ValidUtf8(b.substr(3));
  if (StartsWith(b, std::string_view("\xFF\xFE\x00\x00", 4))) return Utf32(b.substr(4), false);
  if (StartsWith(b, std::string_view("\x00\x00\xFE\xFF", 4))) return Utf32(b.substr(4), true);
  if (StartsWith(b, "\xFF\xFE")) return Utf16(b.substr(2), false);
  if (StartsWith(b, "\xFE\xFF")) return Utf16(b.substr(2), true);
  return ValidUtf8(b);
}

std::string ReadStoredText(std::string_view path) { return DecodeStoredText(ReadFileBytes(path)); }

void WriteStoredText(std::string_view path, std::string_view utf8) { ReplaceFileAtomic(path, utf8); }
