// libFuzzer entry: bytes under any charset the client knows, and stored
// files, always come out as valid UTF-8; only an unknown charset fails, with
// JsonError.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "wire/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kTypes[] = {
      "application/json", "application/json; charset=utf-8", "text/plain; charset=UTF-16",
      "application/json; charset=utf-16be", "application/json;charset=\"utf-32\"", "text/x; charset=utf-32be",
      "text/x; charset=iso-8859-1", "text/x; charset=us-ascii", "text/x; charset=latin1", "text/x; charset=klingon",
      "text/x; charset=", "; charset=utf-16le; charset=utf-8"};
  if (size == 0) return 0;
  const std::string type = kTypes[data[0] % (sizeof kTypes / sizeof *kTypes)];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    std::string text = DecodeHttpText(body, type);
    if (ValidUtf8(text) != text) std::abort();
  } catch (const Error& e) {
    if (e.Type() != "JsonError") std::abort();
  }
  std::string stored = DecodeStoredText(body);
  if (ValidUtf8(stored) != stored) std::abort();
  (void)CharsetOf(body);
  return 0;
}
