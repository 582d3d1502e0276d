#include "site/pe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Pe {

size_t MemorySource::ReadAt(uint64_t offset, void* out, size_t count) const {
  if (offset >= bytes_.size()) return 0;
  size_t n = std::min<uint64_t>(count, bytes_.size() - offset);
  std::memcpy(out, bytes_.data() + offset, n);
  return n;
}

namespace {

constexpr size_t kChunk = 64 * 1024;
// Longest name read from the image before the limits of each kind apply.
constexpr size_t kNameBytes = 4096;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

// Printable ASCII only, at most `limit` characters.
std::string Printable(const uint8_t* p, size_t n, size_t limit) {
  std::string out;
  for (size_t i = 0; i < n && out.size() < limit; ++i)
    if (p[i] >= 32 && p[i] <= 126) out += char(p[i]);
  return out;
}

struct Dir {
  uint32_t rva = 0;
  uint32_t size = 0;
};

// Reads of the file that fail (return false) instead of leaving it.
class Bytes {
 public:
  explicit Bytes(const Source& src) : src_(src), size_(src.Size()) {}
  uint64_t Size() const { return size_; }
  bool Fits(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }
  bool Get(uint64_t offset, void* out, size_t count) const {
    return Fits(offset, count) && src_.ReadAt(offset, out, count) == count;
  }
  size_t GetSome(uint64_t offset, void* out, size_t count) const {
    if (offset >= size_) return 0;
    return src_.ReadAt(offset, out, std::min<uint64_t>(count, size_ - offset));
  }

 private:
  const Source& src_;
  uint64_t size_;
};

struct RawSection {
  uint8_t name[8];
  uint32_t va, vsize, rawOffset, rawSize, flags;
};

class Parser {
 public:
  explicit Parser(const Source& src) : file_(src) {}

  std::optional<Image> Run() {
    if (!Headers()) return std::nullopt;
    Image img;
    img.machine = machine_;
    img.subsystem = subsystem_;
    img.dll = dll_;
    img.timeStamp = timeStamp_;
    img.dotnet = Directory(14).rva != 0;
    img.tls = Directory(9).rva != 0;
    uint64_t end = 0;
    for (const RawSection& s : sections_) {
      end = std::max<uint64_t>(end, uint64_t(s.rawOffset) + s.rawSize);
      if (!img.entrySection && entry_ >= s.va && entry_ - s.va < std::max(s.vsize, s.rawSize))
        img.entrySection = Printable(s.name, TrimmedLength(s.name), 8);
    }
    img.overlay = !sections_.empty() && file_.Size() > end ? file_.Size() - end : 0;
    for (size_t i = 0; i < sections_.size() && i < kMaxSections; ++i) {
      const RawSection& s = sections_[i];
      img.sections.push_back({Printable(s.name, TrimmedLength(s.name), 8), s.va, s.vsize, s.rawOffset, s.rawSize,
                              s.flags, Entropy(s.rawOffset, s.rawSize)});
    }
    img.imports = Imports();
    Exports(img);
    return img;
  }

 private:
  static size_t TrimmedLength(const uint8_t (&name)[8]) {
    size_t n = 8;
    while (n > 0 && name[n - 1] == 0) --n;
    return n;
  }

  bool Headers() {
    uint8_t dos[64];
    if (!file_.Get(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    uint64_t pe = Le32(dos + 0x3C);
    uint8_t coff[24];
    if (!file_.Get(pe, coff, sizeof coff) || std::memcmp(coff, "PE\0\0", 4) != 0) return false;
    machine_ = Le16(coff + 4);
    uint32_t count = Le16(coff + 6);
    timeStamp_ = Le32(coff + 8);
    uint32_t optSize = Le16(coff + 20);
    dll_ = (Le16(coff + 22) & 0x2000) != 0;

    uint64_t optAt = pe + 24;
    if (optSize < 70 || !file_.Fits(optAt, uint64_t(optSize) + uint64_t(count) * 40)) return false;
    opt_.resize(optSize);
    if (!file_.Get(optAt, opt_.data(), optSize)) return false;
    uint16_t magic = Le16(opt_.data());
    if (magic == 0x10B) {
      dirsAt_ = 96;
      thunk64_ = false;
    } else if (magic == 0x20B) {
      dirsAt_ = 112;
      thunk64_ = true;
    } else {
      return false;
    }
    entry_ = Le32(opt_.data() + 16);
    headersSize_ = Le32(opt_.data() + 60);
    subsystem_ = Le16(opt_.data() + 68);
    dirCount_ = dirsAt_ <= optSize ? Le32(opt_.data() + dirsAt_ - 4) : 0;

    sections_.reserve(count);
    uint64_t at = optAt + optSize;
    for (uint32_t i = 0; i < count; ++i, at += 40) {
      uint8_t h[40];
      if (!file_.Get(at, h, sizeof h)) return false;
      RawSection s;
      std::memcpy(s.name, h, 8);
      s.vsize = Le32(h + 8);
      s.va = Le32(h + 12);
      s.rawSize = Le32(h + 16);
      s.rawOffset = Le32(h + 20);
      s.flags = Le32(h + 36);
      sections_.push_back(s);
    }
    return true;
  }

  Dir Directory(uint32_t index) const {
    uint64_t at = dirsAt_ + uint64_t(index) * 8;
    if (index >= dirCount_ || at + 8 > opt_.size()) return {};
    return {Le32(opt_.data() + at), Le32(opt_.data() + at + 4)};
  }

  double Entropy(uint32_t offset, uint32_t size) const {
    std::array<uint64_t, 256> counts{};
    uint64_t total = 0;
    std::vector<uint8_t>& buf = chunk_;
    buf.resize(kChunk);
    uint64_t at = offset, left = size;
    while (left > 0) {
      size_t got = file_.GetSome(at, buf.data(), size_t(std::min<uint64_t>(left, kChunk)));
      if (got == 0) break;
      for (size_t i = 0; i < got; ++i) ++counts[buf[i]];
      total += got;
      at += got;
      left -= got;
    }
    if (total == 0) return 0;
    double h = 0;
    for (uint64_t c : counts) {
      if (c == 0) continue;
      double p = double(c) / double(total);
      h -= p * std::log2(p);
    }
    return RoundEntropy(h);
  }

  // File offset of an address of the loaded image, and how many bytes from
  // there belong to the same section's data in the file.
  struct Span {
    uint64_t offset = 0;
    uint64_t length = 0;
  };
  std::optional<Span> Map(uint32_t rva) const {
    for (const RawSection& s : sections_) {
      if (rva < s.va || rva - s.va >= std::max(s.vsize, s.rawSize)) continue;
      uint32_t delta = rva - s.va;
      if (delta >= s.rawSize) return std::nullopt;  // memory the loader fills with zeros
      uint64_t offset = uint64_t(s.rawOffset) + delta;
      if (offset >= file_.Size()) return std::nullopt;
      return Span{offset, std::min<uint64_t>(s.rawSize - delta, file_.Size() - offset)};
    }
    uint64_t headers = std::min<uint64_t>(headersSize_, file_.Size());
    if (rva < headers) return Span{rva, headers - rva};
    return std::nullopt;
  }

  bool ReadRva(uint32_t rva, void* out, size_t count) const {
    auto span = Map(rva);
    return span && span->length >= count && file_.Get(span->offset, out, count);
  }

  // The NUL-terminated name at the address, cut to `limit` characters after
  // leaving out what is not printable; none when the address is not in the file.
  std::optional<std::string> Name(uint64_t rva, size_t limit) const {
    if (rva > UINT32_MAX) return std::nullopt;
    auto span = Map(uint32_t(rva));
    if (!span) return std::nullopt;
    uint8_t buf[kNameBytes];
    size_t got = file_.GetSome(span->offset, buf, size_t(std::min<uint64_t>(span->length, sizeof buf)));
    if (got == 0) return std::nullopt;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(buf, 0, got));
    return Printable(buf, nul ? size_t(nul - buf) : got, limit);
  }

  std::vector<Import> Imports() const {
    std::vector<Import> out;
    Dir dir = Directory(1);
    if (dir.rva == 0) return out;
    size_t total = 0;
    const size_t thunkSize = thunk64_ ? 8 : 4;
    for (uint64_t i = 0; out.size() < kMaxImportDlls; ++i) {
      uint64_t at = dir.rva + i * 20;
      uint8_t d[20];
      if (at > UINT32_MAX || !ReadRva(uint32_t(at), d, sizeof d)) break;
      uint32_t lookup = Le32(d), name = Le32(d + 12), first = Le32(d + 16);
      if (name == 0) break;
      Import imp;
      std::string dll = Name(name, kMaxDllName).value_or("?");
      std::transform(dll.begin(), dll.end(), dll.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
      imp.dll = std::move(dll);
      uint64_t thunks = lookup ? lookup : first;
      for (uint64_t j = 0; thunks && imp.funcs.size() < kMaxFuncsPerDll && total < kMaxFuncsTotal; ++j) {
        uint64_t t = thunks + j * thunkSize;
        uint8_t v[8];
        if (t > UINT32_MAX || !ReadRva(uint32_t(t), v, thunkSize)) break;
        uint64_t value = thunk64_ ? Le64(v) : Le32(v);
        if (value == 0) break;
        bool byOrdinal = thunk64_ ? (value >> 63) != 0 : (value >> 31) != 0;
        if (byOrdinal)
          imp.funcs.push_back("#" + std::to_string(value & 0xFFFF));
        else
          imp.funcs.push_back(Name((value & 0x7FFFFFFF) + 2, kMaxFuncName).value_or("?"));
        ++total;
      }
      out.push_back(std::move(imp));
    }
    return out;
  }

  void Exports(Image& img) const {
    Dir dir = Directory(0);
    uint8_t e[40];
    if (dir.rva == 0 || !ReadRva(dir.rva, e, sizeof e)) return;
    uint32_t names = Le32(e + 24), table = Le32(e + 32);
    img.exportCount = int32_t(std::min<uint32_t>(names, kMaxExportCount));
    for (uint64_t i = 0; i < names && i < kMaxExportNames; ++i) {
      uint64_t at = table + i * 4;
      uint8_t p[4];
      if (at > UINT32_MAX || !ReadRva(uint32_t(at), p, sizeof p)) break;
      img.exports.push_back(Name(Le32(p), kNameBytes).value_or("?"));
    }
  }

  Bytes file_;
  std::vector<uint8_t> opt_;
  std::vector<RawSection> sections_;
  mutable std::vector<uint8_t> chunk_;
  uint16_t machine_ = 0, subsystem_ = 0;
  bool dll_ = false, thunk64_ = false;
  uint32_t timeStamp_ = 0, entry_ = 0, headersSize_ = 0, dirCount_ = 0, dirsAt_ = 0;
};

}  // namespace

std::optional<Image> Read(const Source& file) { return Parser(file).Run(); }

std::string MachineText(uint16_t machine) {
  switch (machine) {
    case 0x14C: return "x86";
    case 0x8664: return "x64";
    case 0xAA64: return "arm64";
  }
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), digits[machine & 0xF]);
    machine >>= 4;
  } while (machine);
  return "0x" + hex;
}

std::string SubsystemText(uint16_t subsystem) {
  switch (subsystem) {
    case 1: return "native (драйвер)";
    case 2: return "windows gui";
    case 3: return "console";
  }
  return std::to_string(subsystem);
}

std::optional<std::string> BuildDate(uint32_t timeStamp) {
  if (timeStamp == 0) return std::nullopt;
  // Civil date of a day count since 1970-01-01 (proleptic Gregorian).
  int64_t z = timeStamp / 86400 + 719468;
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", int(year), int(month), int(day));
  return std::string(buf);
}

std::string SectionFlags(uint32_t c) {
  std::string out;
  if (c & 0x20000000) out += 'X';
  if (c & 0x40000000) out += 'R';
  if (c & 0x80000000) out += 'W';
  return out;
}

double RoundEntropy(double bits) { return std::nearbyint(bits * 100) / 100; }

}  // namespace Pe
