#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>

#include "base/error.h"
#include "base/text.h"
#include "site/http.h"

namespace {

std::string Inflate(const std::string& in, int windowBits) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) throw HttpError("zlib: init failed");
  std::string out;
  char buf[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // truncated
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw HttpError("the compressed answer is damaged");
  return out;
}

std::string Unbrotli(const std::string& in) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!s) throw HttpError("brotli: init failed");
  std::string out;
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(in.data());
  size_t avail_in = in.size();
  uint8_t buf[16384];
  BrotliDecoderResult r;
  do {
    uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(s);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) throw HttpError("the compressed answer is damaged");
  return out;
}

std::string Trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

}  // namespace

std::string ResolveUrl(std::string_view base, std::string_view url) {
  std::string lower = ToLowerAscii(url.substr(0, 8));
  if (lower.rfind("https://", 0) == 0 || lower.rfind("http://", 0) == 0) return std::string(url);
  if (!url.empty() && url[0] == '/') return std::string(base) + std::string(url);
  return std::string(base) + "/" + std::string(url);
}

std::string DecodeContent(std::string_view contentEncoding, std::string body) {
  std::vector<std::string> codings;
  size_t start = 0;
  while (start <= contentEncoding.size()) {
    size_t comma = contentEncoding.find(',', start);
    if (comma == std::string_view::npos) comma = contentEncoding.size();
    std::string c = ToLowerAscii(Trim(contentEncoding.substr(start, comma - start)));
    if (!c.empty()) codings.push_back(c);
    start = comma + 1;
  }
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    const std::string& c = *it;
    if (c == "gzip" || c == "x-gzip") {
      body = Inflate(body, 15 + 16);
    } else if (c == "deflate") {
      // RFC 9110 "deflate" is the zlib format; some servers send raw deflate.
      bool zlibHeader = body.size() >= 2 && (uint8_t(body[0]) & 0x0f) == 8 &&
                        ((uint8_t(body[0]) << 8) | uint8_t(body[1])) % 31 == 0;
      body = Inflate(body, zlibHeader ? 15 : -15);
    } else if (c == "br") {
      body = Unbrotli(body);
    } else if (c != "identity") {
      break;  // unknown: left as it came
    }
  }
  return body;
}
