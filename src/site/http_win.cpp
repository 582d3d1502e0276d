// WinHTTP client: the system's proxy and certificate settings, a deadline
// over the whole exchange (body included), and decoding of compressed
// answers (Wine's WinHTTP cannot decompress, so the client always decodes
// itself).
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "base/scoped.h"
#include "base/text.h"
#include "site/http.h"

namespace {

void CloseInternet(HINTERNET h) { WinHttpCloseHandle(h); }
// A WinHTTP session, connection or request (WinHttpCloseHandle).
using InternetHandle = Scoped<HINTERNET, CloseInternet>;

// One exchange, run on a worker thread of its own so that the caller's
// deadline holds even where a blocked WinHTTP call ignores the closing of its
// handle (Wine waits for response headers that way). At the deadline the
// caller closes the request handle, which aborts the worker's call on
// Windows; elsewhere the worker ends by the per-step time-outs.
struct Exchange {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  HINTERNET request = nullptr;  // open while the exchange uses it
  HttpResponse response;
  std::exception_ptr error;

  // Closes the request handle once, from either side.
  void CloseRequest() {
    std::lock_guard<std::mutex> lock(m);
    if (request) WinHttpCloseHandle(std::exchange(request, nullptr));
  }
  // Hands a piece of the body to the request's sink while the caller still
  // waits: the sink never runs after Send has returned.
  void Deliver(const std::function<void(std::string_view)>& sink, std::string_view piece) {
    std::lock_guard<std::mutex> lock(m);
    if (abandoned) throw TimeoutError("net_http_request_timedout");
    sink(piece);
  }
  // The request handle while the caller still waits, else null.
  HINTERNET Request() {
    std::lock_guard<std::mutex> lock(m);
    return abandoned ? nullptr : request;
  }
};

[[noreturn]] void Fail(const char* call) {
  DWORD err = GetLastError();
  if (err == ERROR_WINHTTP_TIMEOUT) throw TimeoutError("net_http_request_timedout");
  throw HttpError(std::string(call) + " failed (" + std::to_string(err) + ")");
}

std::wstring QueryText(HINTERNET request, DWORD info) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return {};
  text.resize(size / sizeof(wchar_t));
  return text;
}

HttpResponse Run(HINTERNET session, const HttpClientOptions& options, const HttpRequest& req, Exchange& ex,
                 std::chrono::steady_clock::time_point deadline) {
  const int timeoutMs = options.timeoutMs;
  std::wstring url = Widen(ResolveUrl(options.base, req.url));
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = DWORD(-1);
  parts.dwUrlPathLength = DWORD(-1);
  parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(url.c_str(), DWORD(url.size()), 0, &parts)) throw HttpError("invalid address: " + Narrow(url));
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  InternetHandle connect(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
  if (!connect.Get()) Fail("WinHttpConnect");
  DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  std::wstring method = Widen(req.method);
  HINTERNET request = WinHttpOpenRequest(connect.Get(), method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (!request) Fail("WinHttpOpenRequest");
  {
    std::lock_guard<std::mutex> lock(ex.m);
    ex.request = request;
    if (ex.abandoned) {
      ex.request = nullptr;
      WinHttpCloseHandle(request);
      throw TimeoutError("net_http_request_timedout");
    }
  }
  // Bound every step as well, so an abandoned exchange ends by itself.
  WinHttpSetTimeouts(request, timeoutMs, timeoutMs, timeoutMs, timeoutMs);
  DWORD headerWait = DWORD(timeoutMs);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWait, sizeof headerWait);
  if (req.method != "GET") {
    // A request with a body (a signed one among them) is never re-sent
    // elsewhere: a redirect comes back as the answer.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
  }

  std::wstring headers;
  for (const auto& [name, value] : req.headers) headers += Widen(name) + L": " + Widen(value) + L"\r\n";
  if (!req.contentType.empty()) headers += L"Content-Type: " + Widen(req.contentType) + L"\r\n";
  if (options.decompress) headers += L"Accept-Encoding: gzip, deflate, br\r\n";

  const bool pieces = req.pieceSize > 0 && !req.body.empty();
  void* inlineBody = pieces || req.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(req.body.data());
  DWORD inlineSize = pieces ? 0 : DWORD(req.body.size());
  if (!WinHttpSendRequest(ex.Request(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          DWORD(headers.size()), inlineBody, inlineSize, DWORD(req.body.size()), 0))
    Fail("WinHttpSendRequest");
  if (pieces) {
    for (size_t at = 0; at < req.body.size(); at += req.pieceSize) {
      DWORD n = DWORD(std::min(req.pieceSize, req.body.size() - at)), written = 0;
      if (!WinHttpWriteData(ex.Request(), req.body.data() + at, n, &written)) Fail("WinHttpWriteData");
      if (req.pieceDelayMs > 0) Sleep(DWORD(req.pieceDelayMs));
    }
  }
  if (!WinHttpReceiveResponse(ex.Request(), nullptr)) Fail("WinHttpReceiveResponse");

  HttpResponse res;
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(ex.Request(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    Fail("WinHttpQueryHeaders");
  res.status = int(status);
  res.contentType = Narrow(QueryText(ex.Request(), WINHTTP_QUERY_CONTENT_TYPE));
  std::string encoding = Narrow(QueryText(ex.Request(), WINHTTP_QUERY_CONTENT_ENCODING));

  if (options.maxBody) {
    DWORD length = 0, lengthSize = sizeof length;
    if (WinHttpQueryHeaders(ex.Request(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &length, &lengthSize, WINHTTP_NO_HEADER_INDEX) &&
        length > options.maxBody)
      throw AnswerTooLarge(options.maxBody, false);
  }
  char buf[16384];
  size_t received = 0;
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(ex.Request(), buf, sizeof buf, &got)) Fail("WinHttpReadData");
    if (got == 0) break;
    if (options.maxBody && got > options.maxBody - received) throw AnswerTooLarge(options.maxBody, false);
    if (std::chrono::steady_clock::now() >= deadline) throw TimeoutError("net_http_request_timedout");
    received += got;
    if (req.onBody) ex.Deliver(req.onBody, std::string_view(buf, got));
    else res.body.append(buf, got);
  }
  if (options.decompress && !req.onBody)
    res.body = DecodeContent(encoding, std::move(res.body), {options.maxDecoded, deadline});
  return res;
}

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(const HttpClientOptions& options) : HttpClient(options) {
    // The system proxy (automatic on Windows 8.1 and later), else WinHTTP's
    // default configuration.
    HINTERNET s = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    if (!s) s = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    session_ = std::make_shared<InternetHandle>(s);
  }

  HttpResponse Send(const HttpRequest& req) override {
    const int timeoutMs = Options().timeoutMs;
    const std::string timedOut = "net_http_request_timedout, " + std::to_string(timeoutMs / 1000);
    if (!session_->Get()) throw HttpError("WinHttpOpen failed");
    CheckRequestHeaders(req);
    auto ex = std::make_shared<Exchange>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The worker keeps the session and the exchange alive until it ends.
    std::thread([ex, session = session_, options = Options(), req, deadline] {
      std::exception_ptr error;
      HttpResponse response;
      try {
        response = Run(session->Get(), options, req, *ex, deadline);
      } catch (...) {
        error = std::current_exception();
      }
      ex->CloseRequest();
      std::lock_guard<std::mutex> lock(ex->m);
      ex->response = std::move(response);
      ex->error = error;
      ex->done = true;
      ex->cv.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(ex->m);
    if (!ex->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ex->done; })) {
      ex->abandoned = true;
      if (ex->request) WinHttpCloseHandle(std::exchange(ex->request, nullptr));
      throw TimeoutError(timedOut);
    }
    if (ex->error) {
      try {
        std::rethrow_exception(ex->error);
      } catch (const Error& e) {
        if (e.Type() == "TimeoutError") throw TimeoutError(timedOut);
        throw;
      }
    }
    return std::move(ex->response);
  }

 private:
  std::shared_ptr<InternetHandle> session_;
};

}  // namespace

std::unique_ptr<HttpClient> MakeHttpClient(const HttpClientOptions& options) {
  return std::make_unique<WinHttpClient>(options);
}
