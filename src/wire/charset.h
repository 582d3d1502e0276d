#pragma once
// Decoding of text that enters the client as bytes: HTTP answer bodies by
// the charset of their content type, stored files by their byte-order mark.
// Every function returns valid UTF-8; bytes that are invalid in the
// encoding become U+FFFD.
#include <string>
#include <string_view>

// The charset parameter of a content type such as
// "application/json; charset=utf-8", unquoted and in lower case; empty when
// the content type names none.
std::string CharsetOf(std::string_view contentType);

// The body of an HTTP answer as UTF-8 text, decoded by the charset that
// `contentType` names (UTF-8 when it names none). Known: UTF-8, UTF-16,
// UTF-16LE/BE, UTF-32, UTF-32LE/BE (plain UTF-16 and UTF-32 are little
// endian), US-ASCII and ISO-8859-1, with their common aliases. A leading
// byte-order mark is dropped. An unknown charset throws JsonError.
std::string DecodeHttpText(std::string_view body, std::string_view contentType);

// The content of a stored file as UTF-8 text: a byte-order mark of UTF-8,
// UTF-16 LE/BE or UTF-32 LE/BE selects that encoding and is dropped;
// without one the bytes are read as UTF-8.
std::string DecodeStoredText(std::string_view bytes);

// Reads a stored file (ReadFileBytes, then DecodeStoredText); IoError when
// it cannot be read.
std::string ReadStoredText(std::string_view path);
// Replaces a stored file whole with the text as UTF-8 without byte-order
// mark (ReplaceFileAtomic); IoError on failure.
void WriteStoredText(std::string_view path, std::string_view utf8);
