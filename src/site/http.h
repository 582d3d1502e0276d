#pragma once
// The client's HTTPS clients. The product uses WinHTTP (http_win.cpp); native
// tests replace it with FakeHttp (tests/support/fake_http.h).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

struct HttpRequest {
  std::string method = "GET";
  // A path beginning with "/" (joined to the client's base) or an absolute
  // "http(s)://" address.
  std::string url;
  // Extra request headers in order, e.g. {"x-device", id}.
  std::vector<std::pair<std::string, std::string>> headers;
  // Content type of the body; none sent when empty.
  std::string contentType;
  std::string body;
  // When set, the body is written in pieces of at most this many bytes with a
  // pause after each piece (the length is still announced in advance).
  size_t pieceSize = 0;
  int pieceDelayMs = 0;
  // When set, the answer's body goes to this function piece by piece as it
  // arrives (as sent, never decoded) and HttpResponse::body stays empty.
  // What it throws ends the request with that error. It is never called
  // after Send has returned.
  std::function<void(std::string_view piece)> onBody;
};

struct HttpResponse {
  int status = 0;
  // Content-Type as sent (empty when absent).
  std::string contentType;
  // The body, decoded when the client decompresses.
  std::string body;
};

struct HttpClientOptions {
  std::string base;         // "https://host[:port]", no trailing "/"
  int timeoutMs = 100000;   // whole request, body included
  bool decompress = false;  // offer "gzip, deflate, br" and decode answers
  // Largest answer body as received, and decoded; 0 for no limit. A larger
  // answer fails the request with HttpError.
  size_t maxBody = 0;
  size_t maxDecoded = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and reads the whole answer, whatever its status.
  // Throws HttpError for transport failures and TimeoutError when the whole
  // exchange did not end within the time-out.
  virtual HttpResponse Send(const HttpRequest& request) = 0;

  const HttpClientOptions& Options() const { return options_; }

 protected:
  explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

 private:
  HttpClientOptions options_;
};

using HttpClientFactory = std::function<std::unique_ptr<HttpClient>(const HttpClientOptions&)>;

// The platform's client: WinHTTP with the system's proxy and certificate
// settings. In the native build it throws on every request.
std::unique_ptr<HttpClient> MakeHttpClient(const HttpClientOptions& options);

// The address a request goes to: `url` itself when absolute, the base's
// scheme before a "//host/..." address, else base + url. An "http://"
// address is refused (HttpError) when the base is https.
std::string ResolveUrl(std::string_view base, std::string_view url);

// Throws HttpError, before anything is sent, when a header name or value of
// the request holds anything but printable ASCII (CR, LF and NUL included):
// texts from the site must not end a header or add one.
void CheckRequestHeaders(const HttpRequest& request);

// The HttpError of an answer over a limit of `limit` bytes, as received or
// decoded: "ответ сайта слишком велик (больше 4 МиБ)".
Error AnswerTooLarge(size_t limit, bool decoded);

struct DecodeLimits {
  size_t maxOutput = 0;  // largest result of each decoding step; 0 for no limit
  // Decoding past this moment throws TimeoutError("net_http_request_timedout").
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Decodes a body by its Content-Encoding ("gzip", "deflate", "br",
// "identity", or a comma-separated list of at most two codings besides
// "identity", applied last first). An unknown encoding leaves the body as it
// is. Throws HttpError for a body that does not decode, for more than two
// codings and for a result over the limit.
std::string DecodeContent(std::string_view contentEncoding, std::string body, const DecodeLimits& limits = {});
