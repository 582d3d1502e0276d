#include "site/artifacts.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/error.h"
#include "base/fs.h"
#include "base/program.h"
#include "base/text.h"
#include "site/crypto.h"
#include "site/pe.h"

namespace Artifacts {

namespace {

constexpr size_t kBlock = 64 * 1024;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string_view FileName(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string Folded(std::string_view path) {
  std::string s = LowerInvariant(path);
  std::replace(s.begin(), s.end(), '/', '\\');
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A file read through a block cache, so that the many small reads of the
// PE headers cost few system calls; memory stays at one block.
class FileSource : public Pe::Source {
 public:
  FileSource(const std::string& path, uint64_t size) : file_(path), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* out, size_t count) const override {
    if (offset >= size_) return 0;
    count = size_t(std::min<uint64_t>(count, size_ - offset));
    if (count > kBlock) return file_.ReadAt(offset, out, count);
    if (offset < blockAt_ || offset + count > blockAt_ + block_.size()) {
      block_.resize(kBlock);
      block_.resize(file_.ReadAt(offset, block_.data(), size_t(std::min<uint64_t>(kBlock, size_ - offset))));
      blockAt_ = offset;
    }
    size_t n = size_t(std::min<uint64_t>(count, blockAt_ + block_.size() - offset));
    std::memcpy(out, block_.data() + (offset - blockAt_), n);
    return n;
  }

 private:
  FileReader file_;
  uint64_t size_;
  mutable std::vector<char> block_;
  mutable uint64_t blockAt_ = 0;
};

std::string Sha256Of(const Pe::Source& file) {
  Crypto::Sha256Stream hash;
  std::vector<char> buf(kBlock);
  for (uint64_t at = 0; at < file.Size();) {
    size_t got = file.ReadAt(at, buf.data(), buf.size());
    if (got == 0) break;
    hash.Add(std::string_view(buf.data(), got));
    at += got;
  }
  Crypto::Digest d = hash.Finish();
  return HexLower(d.data(), d.size());
}

void AddImage(ArtMeta& m, const Pe::Image& img) {
  m.machine = Pe::MachineText(img.machine);
  m.dll = img.dll;
  m.subsystem = Pe::SubsystemText(img.subsystem);
  m.built = Pe::BuildDate(img.timeStamp);
  m.entrySection = img.entrySection;
  m.dotnet = img.dotnet;
  m.tls = img.tls;
  m.overlay = int64_t(img.overlay);
  m.sections.emplace();
  for (const Pe::Section& s : img.sections)
    m.sections->push_back(ArtSection{s.name, s.virtualSize, s.rawSize, s.entropy, Pe::SectionFlags(s.characteristics)});
  m.imports.emplace();
  for (const Pe::Import& i : img.imports) m.imports->push_back(ArtImport{i.dll, TextList(i.funcs.begin(), i.funcs.end())});
  m.exportCount = img.exportCount;
  m.exports = TextList(img.exports.begin(), img.exports.end());
}

}  // namespace

std::string ShortWhere(std::string_view fullPath, const std::vector<Folder>& folders) {
  std::string name(FileName(fullPath));
  std::string path = Folded(fullPath);
  const Folder* best = nullptr;
  size_t bestLength = 0;
  std::string_view rest;
  for (const Folder& f : folders) {
    std::string folder = Folded(f.path);
    if (folder.empty() || (best && folder.size() <= bestLength)) continue;
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '\\') {
      best = &f;
      bestLength = folder.size();
    }
  }
  std::string head;
  if (best) {
    head = best->placeholder;
    rest = std::string_view(path).substr(bestLength + 1);
  } else if (fullPath.size() >= 3 && std::isalpha(static_cast<unsigned char>(fullPath[0])) && fullPath[1] == ':' &&
             IsSeparator(fullPath[2])) {
    head = std::string(1, char(std::toupper(static_cast<unsigned char>(fullPath[0])))) + ":";
    rest = std::string_view(path).substr(3);
  } else {
    head = "?";
    rest = path;
  }
  bool direct = rest.find('\\') == std::string_view::npos && head != "?";
  return head + (direct ? "\\" : "\\\u2026\\") + name;
}

Text VersionText(const Text& raw) {
  if (!raw) return std::nullopt;
  std::string s = ValidUtf8(*raw);
  size_t begin = std::string::npos, end = 0;
  for (size_t pos = 0; pos < s.size();) {
    size_t at = pos;
    if (IsWhiteSpace(NextCodePoint(s, pos))) continue;
    if (begin == std::string::npos) begin = at;
    end = pos;
  }
  if (begin == std::string::npos) return std::nullopt;
  return TruncateUtf16(std::string_view(s).substr(begin, end - begin), 120);
}

bool IsSigned(const std::string& path, const SignatureCheck& embedded, const SignatureCheck& catalog) {
  auto finds = [&path](const SignatureCheck& check) {
    if (!check) return false;
    try {
      return check(path);
    } catch (const Error&) {
      return false;
    }
  };
  return finds(embedded) || finds(catalog);
}

std::optional<Artifact> Describe(const std::string& path, const std::string& kind, const Platform& platform) {
  std::optional<uint64_t> size = FileSize(path);
  if (!size || *size == 0 || *size > uint64_t(kMaxSize)) return std::nullopt;

  FileSource file(path, *size);
  ArtMeta m;
  m.name = std::string(FileName(path));
  m.where = ShortWhere(FullPath(path), platform.folders);
  m.size = int64_t(*size);
  m.signed_ = IsSigned(path, platform.embeddedSignature, platform.catalogSignature);
  if (platform.versionTexts) {
    VersionTexts v = platform.versionTexts(path);
    m.company = VersionText(v[0]);
    m.product = VersionText(v[1]);
    m.description = VersionText(v[2]);
    m.original = VersionText(v[3]);
    m.fileVersion = VersionText(v[4]);
  }
  if (auto img = Pe::Read(file)) AddImage(m, *img);
  return Artifact{Sha256Of(file), kind, std::move(m)};
}

void Queue::Add(std::string_view path, std::string_view kind) {
  if (path.empty()) return;
  std::string_view name = FileName(path);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return;
  std::string ext = LowerInvariant(name.substr(dot));
  if (ext != ".exe" && ext != ".dll" && ext != ".sys") return;
  std::string key = LowerInvariant(path);
  std::lock_guard hold(lock_);
  if (sent_.count(key) || pending_.size() > kLimit) return;
  for (const auto& e : pending_)
    if (e.first == key) return;
  pending_.push_back({std::move(key), {std::string(path), std::string(kind)}});
}

std::optional<std::vector<Artifact>> Queue::Drain(const Describer& describe) {
  std::vector<std::pair<std::string, std::string>> taken;
  {
    std::lock_guard hold(lock_);
    size_t n = std::min(kPerReport, pending_.size());
    for (size_t i = 0; i < n; ++i) {
      sent_.insert(pending_[i].first);
      taken.push_back(std::move(pending_[i].second));
    }
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
  }
  std::vector<Artifact> out;
  for (const auto& [path, kind] : taken) {
    try {
      if (auto a = describe(path, kind)) out.push_back(std::move(*a));
    } catch (...) {
      Program::Log("описание файла: " + CurrentErrorType());
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

size_t Queue::Pending() const {
  std::lock_guard hold(lock_);
  return pending_.size();
}

namespace {
Queue& Process() {
  static Queue q;
  return q;
}
}  // namespace

void Add(std::string_view path, std::string_view kind) { Process().Add(path, kind); }
std::optional<std::vector<Artifact>> Drain(const Describer& describe) { return Process().Drain(describe); }

}  // namespace Artifacts
