// WinHTTP client: the system's proxy and certificate settings, a deadline
// over the whole exchange (body included), and decoding of compressed
// answers (Wine's WinHTTP cannot decompress, so the client always decodes
// itself).
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "base/text.h"
#include "site/http.h"

namespace {

class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET h) : h_(h) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() { if (h_) WinHttpCloseHandle(h_); }
  HINTERNET Get() const { return h_; }
  void Reset(HINTERNET h) {
    if (h_) WinHttpCloseHandle(h_);
    h_ = h;
  }

 private:
  HINTERNET h_ = nullptr;
};

// Closes the request handle when the deadline passes, which makes the call
// blocked on it return; otherwise Finish closes it.
class Watchdog {
 public:
  Watchdog(HINTERNET request, int ms) : request_(request) {
    thread_ = std::thread([this, ms] {
      std::unique_lock<std::mutex> lock(m_);
      if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; })) {
        fired_ = true;
        WinHttpCloseHandle(request_);
      }
    });
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() { Finish(); }

  bool Fired() {
    std::lock_guard<std::mutex> lock(m_);
    return fired_;
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (done_) return;
      done_ = true;
      if (!fired_) WinHttpCloseHandle(request_);
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  HINTERNET request_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false, fired_ = false;
  std::thread thread_;
};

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

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(const HttpClientOptions& options) : HttpClient(options) {
    // The system proxy (automatic on Windows 8.1 and later), else WinHTTP's
    // default configuration.
    HINTERNET s = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    if (!s) s = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    session_.Reset(s);
  }

  HttpResponse Send(const HttpRequest& req) override {
    using Steady = std::chrono::steady_clock;
    const int timeoutMs = Options().timeoutMs;
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    if (!session_.Get()) throw HttpError("WinHttpOpen failed (" + std::to_string(GetLastError()) + ")");

    std::wstring url = Widen(ResolveUrl(Options().base, req.url));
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

    InternetHandle connect(WinHttpConnect(session_.Get(), host.c_str(), parts.nPort, 0));
    if (!connect.Get()) Fail("WinHttpConnect", false, deadline);
    DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    std::wstring method = Widen(req.method);
    HINTERNET request = WinHttpOpenRequest(connect.Get(), method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (!request) Fail("WinHttpOpenRequest", false, deadline);
    // Each step is bounded too, so that a platform whose calls ignore the
    // closed handle still ends near the deadline.
    WinHttpSetTimeouts(request, timeoutMs, timeoutMs, timeoutMs, timeoutMs);
    Watchdog watchdog(request, timeoutMs);

    std::wstring headers;
    for (const auto& [name, value] : req.headers) headers += Widen(name) + L": " + Widen(value) + L"\r\n";
    if (!req.contentType.empty()) headers += L"Content-Type: " + Widen(req.contentType) + L"\r\n";
    if (Options().decompress) headers += L"Accept-Encoding: gzip, deflate, br\r\n";

    const bool pieces = req.pieceSize > 0 && !req.body.empty();
    void* inlineBody = pieces || req.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(req.body.data());
    DWORD inlineSize = pieces ? 0 : DWORD(req.body.size());
    if (!WinHttpSendRequest(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            DWORD(headers.size()), inlineBody, inlineSize, DWORD(req.body.size()), 0))
      Fail("WinHttpSendRequest", watchdog.Fired(), deadline);
    if (pieces) {
      for (size_t at = 0; at < req.body.size(); at += req.pieceSize) {
        DWORD n = DWORD(std::min(req.pieceSize, req.body.size() - at)), written = 0;
        if (watchdog.Fired() || !WinHttpWriteData(request, req.body.data() + at, n, &written))
          Fail("WinHttpWriteData", watchdog.Fired(), deadline);
        if (req.pieceDelayMs > 0) Sleep(DWORD(req.pieceDelayMs));
      }
    }
    if (watchdog.Fired() || !WinHttpReceiveResponse(request, nullptr))
      Fail("WinHttpReceiveResponse", watchdog.Fired(), deadline);

    HttpResponse res;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &size, WINHTTP_NO_HEADER_INDEX))
      Fail("WinHttpQueryHeaders", watchdog.Fired(), deadline);
    res.status = int(status);
    res.contentType = Narrow(QueryText(request, WINHTTP_QUERY_CONTENT_TYPE));
    std::string encoding = Narrow(QueryText(request, WINHTTP_QUERY_CONTENT_ENCODING));

    char buf[16384];
    for (;;) {
      DWORD got = 0;
      if (watchdog.Fired() || !WinHttpReadData(request, buf, sizeof buf, &got))
        Fail("WinHttpReadData", watchdog.Fired(), deadline);
      if (got == 0) break;
      res.body.append(buf, got);
      if (Steady::now() >= deadline) Fail("WinHttpReadData", true, deadline);
    }
    watchdog.Finish();
    if (Options().decompress) res.body = DecodeContent(encoding, std::move(res.body));
    return res;
  }

 private:
  [[noreturn]] void Fail(const char* call, bool fired, std::chrono::steady_clock::time_point deadline) {
    DWORD err = GetLastError();
    if (fired || err == ERROR_WINHTTP_TIMEOUT || std::chrono::steady_clock::now() >= deadline)
      throw TimeoutError("net_http_request_timedout, " + std::to_string(Options().timeoutMs / 1000));
    throw HttpError(std::string(call) + " failed (" + std::to_string(err) + ")");
  }

  InternetHandle session_;
};

}  // namespace

std::unique_ptr<HttpClient> MakeHttpClient(const HttpClientOptions& options) {
  return std::make_unique<WinHttpClient>(options);
}
