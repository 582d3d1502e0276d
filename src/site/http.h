#pragma once
// The client's HTTPS clients. The product uses WinHTTP (http_win.cpp); native
// tests replace it with FakeHttp (tests/support/fake_http.h).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The address a request goes to: `url` itself when absolute, else base + url.
std::string ResolveUrl(std::string_view base, std::string_view url);

// Decodes a body by its Content-Encoding ("gzip", "deflate", "br",
// "identity", or a comma-separated list of them, applied last first). An
// unknown encoding leaves the body as it is. Throws HttpError for a body that
// does not decode.
std::string DecodeContent(std::string_view contentEncoding, std::string body);
