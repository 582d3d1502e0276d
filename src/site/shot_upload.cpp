// The screenshot upload: one short-lived "shot" thread at a time, which
// takes the picture and posts it signed to "/api/zintor/shot", or reports
// signed that there is none.
#include "site/shot_upload.h"

#include "base/error.h"
#include "base/program.h"
#include "base/text.h"
#include "base/thread.h"
#include "site/crypto.h"
#include "site/site.h"

void SlowContent(HttpRequest& request, std::string bytes) {
  request.body = std::move(bytes);
  request.pieceSize = kShotPieceBytes;
  request.pieceDelayMs = kShotPieceDelayMs;
}

std::string ShotMethodHeader(std::string_view method) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : TruncateUtf16(method, 80)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void Site::StartShot(const std::string& token) {
  int idle = 0;
  if (!ShotBusy->compare_exchange_strong(idle, 1)) return;  // one upload at a time: dropped
  try {
    auto job = std::make_shared<const ShotJob>(
        ShotJob{token, DeviceId.Get(), Key.Get(), DownloadClient, options_.captureShot, ShotBusy});
    options_.startThread([job] { ShotThread(job); });
  } catch (...) {
    ShotBusy->exchange(0);
    throw;
  }
}

void Site::ShotThread(const std::shared_ptr<const ShotJob>& job) {
  // Declared first, so the claim ends last, whatever happens before.
  struct Release {
    std::atomic<int>& busy;
    ~Release() { busy.exchange(0); }
  } release{*job->busy};
  NameThisThread("shot");
  LowestPriorityForThisThread();
  BackgroundMode background;
  SendShot(*job);
}

void Site::SendShot(const ShotJob& job) {
  try {
    ShotPicture picture = job.capture();
    if (!job.key) throw InvalidOperation("no device key");
    HttpRequest req;
    req.method = "POST";
    req.url = "/api/zintor/shot";
    req.headers = {{"x-device", job.deviceId.value_or("")}, {"x-token", job.token}};
    std::string what;
    if (picture.jpeg) {
      what = std::to_string(picture.jpeg->size() / 1024) + " КБ";
      req.headers.emplace_back("x-sig", job.key->SignBase64(job.token + "." + Crypto::Sha256Hex(*picture.jpeg)));
      req.contentType = "image/jpeg";
      SlowContent(req, std::move(*picture.jpeg));
      req.headers.emplace_back("x-how", ShotMethodHeader(picture.method));
    } else {
      what = "игра не на переднем плане";
      req.headers.emplace_back("x-none", "1");
      req.headers.emplace_back("x-sig", job.key->SignBase64(job.token + ".none"));
    }
    HttpResponse res = job.client->Send(req);
    Program::Log("снимок: " + what + ", сайт " + std::to_string(res.status));
  } catch (...) {
    Program::Log("снимок: " + CurrentErrorType());
  }
}
