// The native build has no HTTPS stack of its own: tests inject FakeHttp.
#include "base/error.h"
#include "site/http.h"

namespace {
class NoHttp final : public HttpClient {
 public:
  explicit NoHttp(const HttpClientOptions& o) : HttpClient(o) {}
  HttpResponse Send(const HttpRequest&) override { throw HttpError("no HTTPS client in this build"); }
};
}  // namespace

std::unique_ptr<HttpClient> MakeHttpClient(const HttpClientOptions& options) {
  return std::make_unique<NoHttp>(options);
}
