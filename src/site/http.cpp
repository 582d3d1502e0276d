#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "base/error.h"
#include "base/text.h"
#include "site/http.h"

namespace {

// Appends a decoded piece, within the limits.
void Append(std::string& out, const char* data, size_t n, const DecodeLimits& limits) {
  if (limits.maxOutput && n > limits.maxOutput - std::min(out.size(), limits.maxOutput))
    throw AnswerTooLarge(limits.maxOutput, true);
  if (std::chrono::steady_clock::now() >= limits.deadline) throw TimeoutError("net_http_request_timedout");
  out.append(data, n);
}

std::string Inflate(const std::string& in, int windowBits, const DecodeLimits& limits) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) throw HttpError("zlib: init failed");
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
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
    Append(out, buf, sizeof buf - z.avail_out, limits);
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // truncated
  }
  if (rc != Z_STREAM_END) throw HttpError("the compressed answer is damaged");
  return out;
}

std::string Unbrotli(const std::string& in, const DecodeLimits& limits) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> s(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!s) throw HttpError("brotli: init failed");
  std::string out;
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(in.data());
  size_t avail_in = in.size();
  uint8_t buf[16384];
  BrotliDecoderResult r;
  do {
    uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(s.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    Append(out, reinterpret_cast<char*>(buf), sizeof buf - avail_out, limits);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) throw HttpError("the compressed answer is damaged");
  return out;
}

}  // namespace

Error AnswerTooLarge(size_t limit, bool decoded) {
  std::string size = limit % (1u << 20) == 0 ? std::to_string(limit >> 20) + " МиБ" : std::to_string(limit) + " байт";
  return HttpError("ответ сайта слишком велик (больше " + size + (decoded ? " после распаковки)" : ")"));
}

std::string ResolveUrl(std::string_view base, std::string_view url) {
  std::string lower = ToLowerAscii(url.substr(0, 8));
  if (lower.rfind("http://", 0) == 0) {
    if (ToLowerAscii(base.substr(0, 8)) == "https://") throw HttpError("адрес сайта без https отклонён");
    return std::string(url);
  }
  if (lower.rfind("https://", 0) == 0) return std::string(url);
  if (url.substr(0, 2) == "//") return std::string(base.substr(0, base.find(':') + 1)) + std::string(url);
  if (!url.empty() && url[0] == '/') return std::string(base) + std::string(url);
  return std::string(base) + "/" + std::string(url);
}

void CheckRequestHeaders(const HttpRequest& req) {
  auto printable = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
  };
  for (const auto& [name, value] : req.headers)
    if (name.empty() || !printable(name) || !printable(value))
      throw HttpError("недопустимый символ в заголовке запроса " + (printable(name) ? name : std::string("?")));
  if (!printable(req.contentType)) throw HttpError("недопустимый символ в заголовке запроса Content-Type");
}

std::string DecodeContent(std::string_view contentEncoding, std::string body, const DecodeLimits& limits) {
  std::vector<std::string> codings;
  size_t start = 0;
  while (start <= contentEncoding.size()) {
    size_t comma = contentEncoding.find(',', start);
    if (comma == std::string_view::npos) comma = contentEncoding.size();
    std::string c = ToLowerAscii(Trim(contentEncoding.substr(start, comma - start)));
    if (!c.empty() && c != "identity") {
      if (codings.size() == 2) throw HttpError("ответ сайта сжат больше двух раз");
      codings.push_back(c);
    }
    start = comma + 1;
  }
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    const std::string& c = *it;
    if (c == "gzip" || c == "x-gzip") {
      body = Inflate(body, 15 + 16, limits);
    } else if (c == "deflate") {
      // RFC 9110 "deflate" is the zlib format; some servers send raw deflate.
      bool zlibHeader = body.size() >= 2 && (uint8_t(body[0]) & 0x0f) == 8 &&
                        ((uint8_t(body[0]) << 8) | uint8_t(body[1])) % 31 == 0;
      body = Inflate(body, zlibHeader ? 15 : -15, limits);
    } else if (c == "br") {
      body = Unbrotli(body, limits);
    } else {
      break;  // unknown: left as it came
    }
  }
  return body;
}
