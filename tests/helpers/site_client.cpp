// Drives the site client for the end-to-end tests; prints one JSON line per
// step.
//   site_client register <base> <dir> [count]   count registrations, each by
//                                                a new device in <dir>\<i>
//   site_client keys <pkcs8-file>               key and signature samples
//   site_client upload <base> <path> <bytes> <piece> <pause-ms>
//                                                a POST through DownloadClient
//                                                with its body in pieces
//   site_client shot <base> <dir> <bytes|none> <beats>
//                                                a Site in <dir> beats <beats>
//                                                times, each upload it is asked
//                                                for awaited; the picture is a
//                                                JPEG-framed body of <bytes>;
//                                                prints the log lines
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"
#include "site/crypto.h"
#include "site/fingerprint.h"
#include "site/http.h"
#include "site/site.h"

namespace {

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string OrNull(const Text& t) { return t ? Quote(*t) : "null"; }

void Print(const std::string& line) {
  fputs((line + "\n").c_str(), stdout);
  fflush(stdout);
}

int Register(const std::string& base, const std::string& dir, int count) {
  Site::UseBase(base);
  Program::UseDir(dir);
  for (int i = 1; i <= count; ++i) {
    std::string own = JoinPath(dir, std::to_string(i));
    auto t0 = std::chrono::steady_clock::now();
    std::string line;
    try {
      SiteOptions o;
      o.dir = own;
      Site site(std::move(o));
      site.LoadOrCreateKey();
      bool ok = site.Register();
      line = std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"deviceId\":" + OrNull(site.DeviceId.Get()) +
             ",\"publicKey\":" + Quote(site.Key.Get()->PublicKeyBase64()) +
             ",\"tpm\":" + (site.IsTpm ? "true" : "false") + ",\"dir\":" + Quote(own);
    } catch (...) {
      line = "{\"error\":{\"type\":" + Quote(CurrentErrorType()) + ",\"message\":" + Quote(CurrentErrorMessage()) + "}";
    }
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    Print(line + ",\"ms\":" + std::to_string(ms) + ",\"fingerprintText\":" +
          Quote(Probe::FingerprintText(Probe::SystemRoot())) + ",\"version\":" + Quote(Site::Version()) + "}");
  }
  return 0;
}

int Keys(const std::string& pkcs8File) {
  const std::string message = "velk zintor cross-check";
  auto made = SoftKey::Generate();
  auto imported = SoftKey::ImportPkcs8(ReadFileBytes(pkcs8File));
  Print("{\"message\":" + Quote(message) + ",\"made\":{\"spki\":" + Quote(made->PublicKeyBase64()) +
        ",\"pkcs8\":" + Quote(Crypto::Base64Encode(made->ExportPkcs8())) + ",\"sig\":" +
        Quote(made->SignBase64(message)) + "},\"imported\":{\"spki\":" + Quote(imported->PublicKeyBase64()) +
        ",\"pkcs8\":" + Quote(Crypto::Base64Encode(imported->ExportPkcs8())) + ",\"sig\":" +
        Quote(imported->SignBase64(message)) + "}}");
  return 0;
}

int Upload(const std::string& base, const std::string& path, size_t bytes, size_t piece, int pauseMs) {
  Site::UseBase(base);
  SiteOptions o;
  o.dir = ".";
  Site site(std::move(o));
  HttpRequest req;
  req.method = "POST";
  req.url = path;
  req.headers = {{"x-device", "dev-1"}, {"x-token", "t"}};
  req.contentType = "image/jpeg";
  req.body = std::string(bytes, 'j');
  req.pieceSize = piece;
  req.pieceDelayMs = pauseMs;
  try {
    HttpResponse res = site.DownloadClient->Send(req);
    Print("{\"status\":" + std::to_string(res.status) + ",\"body\":" + Quote(res.body) + "}");
  } catch (...) {
    Print("{\"error\":{\"type\":" + Quote(CurrentErrorType()) + ",\"message\":" + Quote(CurrentErrorMessage()) + "}}");
  }
  return 0;
}

int Shot(const std::string& base, const std::string& dir, const std::string& bytes, int beats) {
  Site::UseBase(base);
  Program::UseDir(dir);
  SiteOptions o;
  o.dir = dir;
  o.captureShot = [bytes] {
    if (bytes == "none") return ShotPicture{std::nullopt, "gdi:нет DXGI"};
    std::string jpeg(std::stoul(bytes), 'j');
    jpeg[0] = char(0xFF), jpeg[1] = char(0xD8), jpeg[jpeg.size() - 2] = char(0xFF), jpeg.back() = char(0xD9);
    return ShotPicture{jpeg, "gdi:DuplicateOutput 0x80004001"};
  };
  Site site(std::move(o));
  for (int i = 0; i < beats; ++i) {
    try {
      site.Beat();
    } catch (...) {
      Program::Log("отметка: " + CurrentErrorType() + ": " + CurrentErrorMessage());
    }
    while (*site.ShotBusy) Sleep(10);
  }
  std::string lines;
  std::string log = ReadFileBytes(JoinPath(dir, "zintor.log"));
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    lines += (lines.empty() ? "" : ",") + Quote(log.substr(at + 20, end - at - 20));
    at = end + 2;
  }
  Print("{\"log\":[" + lines + "]}");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
  try {
    if (args.size() >= 3 && args[0] == "register")
      return Register(args[1], args[2], args.size() > 3 ? std::stoi(args[3]) : 1);
    if (args.size() == 2 && args[0] == "keys") return Keys(args[1]);
    if (args.size() == 6 && args[0] == "upload")
      return Upload(args[1], args[2], std::stoul(args[3]), std::stoul(args[4]), std::stoi(args[5]));
    if (args.size() == 5 && args[0] == "shot") return Shot(args[1], args[2], args[3], std::stoi(args[4]));
  } catch (...) {
    Print("{\"fatal\":" + Quote(CurrentErrorType() + ": " + CurrentErrorMessage()) + "}");
    return 1;
  }
  fputs("usage: site_client register <base> <dir> [count] | keys <pkcs8-file> | upload ... | shot ...\n", stderr);
  return 2;
}
