#pragma once
// An HttpClient for tests: records every request and answers from a queue
// of scripted responses or a handler.
#include <deque>
#include <mutex>

#include "base/error.h"
#include "site/http.h"

class FakeHttp final : public HttpClient {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  explicit FakeHttp(HttpClientOptions options = {}) : HttpClient(std::move(options)) {}

  // Answers in order; when the queue is empty the handler answers, else the
  // request fails with HttpError.
  void Push(HttpResponse r) {
    std::lock_guard<std::mutex> lock(m_);
    queue_.push_back(std::move(r));
  }
  void Push(int status, std::string body, std::string contentType = "application/json; charset=utf-8") {
    Push(HttpResponse{status, std::move(contentType), std::move(body)});
  }
  void SetHandler(Handler h) {
    std::lock_guard<std::mutex> lock(m_);
    handler_ = std::move(h);
  }
  std::vector<HttpRequest> Requests() const {
    std::lock_guard<std::mutex> lock(m_);
    return requests_;
  }

  HttpResponse Send(const HttpRequest& request) override {
    CheckRequestHeaders(request);  // as the product's client: nothing goes out
    return Stream(request, Answer(request));
  }

 private:
  HttpResponse Answer(const HttpRequest& request) {
    Handler h;
    {
      std::lock_guard<std::mutex> lock(m_);
      requests_.push_back(request);
      if (!queue_.empty()) {
        HttpResponse r = std::move(queue_.front());
        queue_.pop_front();
        return r;
      }
      h = handler_;
    }
    if (h) return h(request);
    throw HttpError("no scripted answer for " + request.url);
  }

  // A request with a body sink gets the body through it, in pieces.
  static HttpResponse Stream(const HttpRequest& request, HttpResponse r) {
    if (!request.onBody) return r;
    constexpr size_t kPiece = 4096;
    for (size_t at = 0; at < r.body.size(); at += kPiece)
      request.onBody(std::string_view(r.body).substr(at, kPiece));
    r.body.clear();
    return r;
  }

  mutable std::mutex m_;
  std::deque<HttpResponse> queue_;
  std::vector<HttpRequest> requests_;
  Handler handler_;
};
