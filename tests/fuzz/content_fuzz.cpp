// libFuzzer entry: an answer body under each Content-Encoding the client
// meets either decodes within the limit or fails with HttpError (damaged,
// too large, too many codings).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "site/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kCodings[] = {"gzip", "deflate", "br", "identity", "gzip, gzip", "br, deflate",
                                         "gzip, identity, br", "x-gzip", "gzip, br, deflate", "zstd"};
  if (size == 0) return 0;
  const char* coding = kCodings[data[0] % (sizeof kCodings / sizeof *kCodings)];
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr size_t kLimit = 1 << 20;
  try {
    std::string out = DecodeContent(coding, body, {kLimit});
    if (out.size() > kLimit && out != body) std::abort();
  } catch (const Error& e) {
    if (e.Type() != "HttpError" || e.Message().empty()) std::abort();
  }
  return 0;
}
