#pragma once
// Text is UTF-8 in std::string throughout the client. Lengths that the
// protocol counts in characters are UTF-16 code units, as Windows counts them.
#include <cstdint>
#include <string>
#include <string_view>

// Invalid UTF-8 (and lone surrogates in UTF-16) become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// The bytes as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string ValidUtf8(std::string_view bytes);

#ifdef _WIN32
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
#endif

// Number of UTF-16 code units of the text.
size_t Utf16Length(std::string_view utf8);
// The first `units` UTF-16 code units of the text; a surrogate pair that
// would be split is left out whole.
std::string TruncateUtf16(std::string_view utf8, size_t units);

// Appends the UTF-8 form of one code point (U+FFFD for an invalid one).
void AppendUtf8(std::string& out, char32_t cp);
// Decodes one code point at `pos` and advances it; U+FFFD for an invalid
// sequence (one byte is consumed then).
char32_t NextCodePoint(std::string_view utf8, size_t& pos);

// ASCII-only helpers (for protocol keywords, hex digits, process names).
std::string ToLowerAscii(std::string_view s);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Lower-casing by the invariant (culture-independent) Unicode case tables:
// "LOADER.EXE" -> "loader.exe", "ЧИТ" -> "чит".
std::string LowerInvariant(std::string_view text);

// The text without leading and trailing spaces and tabs.
std::string_view Trim(std::string_view s);

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// Lower-case hexadecimal of bytes.
std::string HexLower(const uint8_t* data, size_t size);
std::string HexUpper(const uint8_t* data, size_t size);
