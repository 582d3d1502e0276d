#include "site/release.h"


#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"
#include "build_config.h"
#include "site/crypto.h"
#include "site/site.h"

namespace Release {

std::optional<std::vector<uint32_t>> ParseVersion(std::string_view text) {
  std::vector<uint32_t> parts;
  size_t at = 0;
  for (;;) {
    size_t dot = text.find('.', at);
    std::string_view part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    if (part.empty() || part.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + uint64_t(c - '0');
    }
    if (value > 2147483647u) return std::nullopt;
    parts.push_back(uint32_t(value));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
  return parts;
}

bool IsNewer(std::string_view offered, std::string_view current) {
  auto a = ParseVersion(offered), b = ParseVersion(current);
  if (!a || !b) return false;
  // Lexicographic order is the rule: a missing part sorts below any number.
  return *a > *b;
}

std::string SignedText(std::string_view version, std::string_view sha256) {
  return std::string(version) + "|" + ToLowerAscii(sha256);
}

}  // namespace Release

namespace {

// A file being downloaded: removed when it is not kept.
class PartFile {
 public:
  explicit PartFile(std::string path) : path_(std::move(path)), out_(path_) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    if (kept_) return;
    try {
      out_.Close();
    } catch (...) {
    }
    RemoveFile(path_);
  }
  void Write(std::string_view piece) { out_.Write(piece); }
  void Close() { out_.Close(); }
  // Renames the finished file to `to`, replacing a file there.
  void KeepAs(const std::string& to) {
    RenameOver(path_, to);
    kept_ = true;
  }

 private:
  std::string path_;
  OutFile out_;
  bool kept_ = false;
};

}  // namespace

bool Site::VerifyUpdate(const Update& offer) const {
  try {
    if (!offer.sig || offer.sig->empty() || !offer.version || !offer.sha256) return false;
    std::string key = Crypto::Base64Decode(options_.releaseKey);
    std::string sig = Crypto::Base64Decode(*offer.sig);
    return Crypto::VerifySpki(key, Release::SignedText(*offer.version, *offer.sha256), sig);
  } catch (...) {
    return false;
  }
}

std::optional<std::string> Site::Download(const Update& offer) {
  if (!VerifyUpdate(offer)) return std::nullopt;
  const std::string folder = JoinPath(options_.dir, "update");
  CreateDirs(folder);
  const std::string path = JoinPath(folder, "VelkZintor.exe");

  const std::string tag = Crypto::RandomBytes(6);
  const std::string name = "download-" + HexLower(reinterpret_cast<const uint8_t*>(tag.data()), tag.size()) + ".tmp";
  PartFile part(JoinPath(folder, name));
  Crypto::Sha256Stream hash;
  uint64_t size = 0;
  HttpRequest req;
  req.url = offer.url.value_or("");
  req.onBody = [&](std::string_view piece) {
    size += piece.size();
    if (size > Release::kMaxBytes)
      throw IoError("the release file is larger than " + std::to_string(Release::kMaxBytes) + " bytes");
    hash.Add(piece);
    part.Write(piece);
  };
  HttpResponse res = DownloadClient->Send(req);
  if (res.status < 200 || res.status > 299)
    throw HttpError("net_http_message_not_success_statuscode, " + std::to_string(res.status));
  part.Close();
  Crypto::Digest digest = hash.Finish();
  if (HexLower(digest.data(), digest.size()) != ToLowerAscii(offer.sha256.value_or(""))) return std::nullopt;
  part.KeepAs(path);
  return path;
}
