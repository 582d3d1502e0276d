#include "site/der.h"

#include "base/error.h"

namespace Der {

namespace {

constexpr std::string_view kEcPublicKeyOid = "\x06\x07\x2a\x86\x48\xce\x3d\x02\x01";
constexpr std::string_view kP256Oid = "\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07";

[[noreturn]] void Bad(const char* what) { throw CryptoError(std::string("bad key data: ") + what); }

void PutLength(std::string& out, size_t n) {
  if (n < 0x80) {
    out += char(n);
  } else if (n < 0x100) {
    out += '\x81';
    out += char(n);
  } else {
    out += '\x82';
    out += char(n >> 8);
    out += char(n & 0xff);
  }
}

std::string Tlv(uint8_t tag, std::string_view body) {
  std::string out(1, char(tag));
  PutLength(out, body.size());
  out += body;
  return out;
}

std::string AlgorithmId() { return Tlv(0x30, std::string(kEcPublicKeyOid) + std::string(kP256Oid)); }

std::string PublicBits(const EcPoint& q) {
  if (q.x.size() != 32 || q.y.size() != 32) Bad("point size");
  return Tlv(0x03, std::string("\x00\x04", 2) + q.x + q.y);
}

// A cursor over DER elements.
class Reader {
 public:
  explicit Reader(std::string_view data) : d_(data) {}
  bool AtEnd() const { return d_.empty(); }
  bool Peek(uint8_t tag) const { return !d_.empty() && uint8_t(d_[0]) == tag; }
  // The content of the next element, which must carry `tag`.
  std::string_view Take(uint8_t tag) {
    if (d_.size() < 2 || uint8_t(d_[0]) != tag) Bad("unexpected element");
    size_t len = uint8_t(d_[1]);
    size_t head = 2;
    if (len & 0x80) {
      size_t n = len & 0x7f;
      if (n == 0 || n > 2 || d_.size() < 2 + n) Bad("length");
      len = 0;
      for (size_t i = 0; i < n; ++i) len = (len << 8) | uint8_t(d_[2 + i]);
      if (len < 0x80 || (n == 2 && len < 0x100)) Bad("non-minimal length");
      head += n;
    }
    if (d_.size() - head < len) Bad("truncated");
    std::string_view body = d_.substr(head, len);
    d_.remove_prefix(head + len);
    return body;
  }

 private:
  std::string_view d_;
};

void ExpectAlgorithm(std::string_view alg) {
  if (alg != std::string(kEcPublicKeyOid) + std::string(kP256Oid)) Bad("not a P-256 key");
}

EcPoint PointFromBits(std::string_view bits) {
  if (bits.size() != 66 || bits[0] != 0 || bits[1] != 4) Bad("not an uncompressed point");
  return {std::string(bits.substr(2, 32)), std::string(bits.substr(34, 32))};
}

}  // namespace

std::string Spki(const EcPoint& q) { return Tlv(0x30, AlgorithmId() + PublicBits(q)); }

EcPoint ParseSpki(std::string_view der) {
  Reader outer(der);
  Reader seq(outer.Take(0x30));
  if (!outer.AtEnd()) Bad("trailing data");
  ExpectAlgorithm(seq.Take(0x30));
  EcPoint q = PointFromBits(seq.Take(0x03));
  if (!seq.AtEnd()) Bad("trailing data");
  return q;
}

std::string Pkcs8(const std::string& d, const EcPoint& q) {
  if (d.size() != 32) Bad("scalar size");
  std::string ecKey = Tlv(0x30, Tlv(0x02, "\x01") + Tlv(0x04, d) + Tlv(0xa1, PublicBits(q)));
  return Tlv(0x30, Tlv(0x02, std::string("\x00", 1)) + AlgorithmId() + Tlv(0x04, ecKey));
}

EcPrivate ParsePkcs8(std::string_view der) {
  Reader outer(der);
  Reader info(outer.Take(0x30));
  if (!outer.AtEnd()) Bad("trailing data");
  if (info.Take(0x02) != std::string_view("\x00", 1)) Bad("version");
  ExpectAlgorithm(info.Take(0x30));
  Reader ecOuter(info.Take(0x04));
  // Optional attributes [0] after the key are allowed and ignored.
  if (info.Peek(0xa0)) info.Take(0xa0);
  if (!info.AtEnd()) Bad("trailing data");

  Reader ec(ecOuter.Take(0x30));
  if (!ecOuter.AtEnd()) Bad("trailing data");
  if (ec.Take(0x02) != "\x01") Bad("ECPrivateKey version");
  std::string_view d = ec.Take(0x04);
  // A shorter scalar is padded on the left; RFC 5915 asks for 32 bytes.
  if (d.empty() || d.size() > 32) Bad("scalar size");
  EcPrivate key;
  key.d = std::string(32 - d.size(), '\0') + std::string(d);
  if (ec.Peek(0xa0)) {
    Reader params(ec.Take(0xa0));
    if (params.Take(0x06) != kP256Oid.substr(2)) Bad("curve");
  }
  if (ec.Peek(0xa1)) {
    Reader pub(ec.Take(0xa1));
    key.pub = PointFromBits(pub.Take(0x03));
    if (!pub.AtEnd()) Bad("trailing data");
  }
  if (!ec.AtEnd()) Bad("trailing data");
  return key;
}

}  // namespace Der
