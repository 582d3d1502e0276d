#include "site/catalogs.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "base/error.h"
#include "base/text.h"

namespace Artifacts {

namespace {

using Admin = CatalogCalls::Admin;
using Catalog = CatalogCalls::Catalog;

// An administrator context, released at the end.
class AdminOwner {
 public:
  AdminOwner(const CatalogCalls& calls, Admin admin) : calls_(calls), admin_(admin) {}
  AdminOwner(const AdminOwner&) = delete;
  AdminOwner& operator=(const AdminOwner&) = delete;
  ~AdminOwner() {
    if (admin_) calls_.releaseAdmin(admin_);
  }
  Admin Get() const { return admin_; }

 private:
  const CatalogCalls& calls_;
  Admin admin_;
};

// The catalog being looked at, released at the end unless it went back to
// the enumeration, which releases it itself.
class CatalogCursor {
 public:
  CatalogCursor(const CatalogCalls& calls, Admin admin) : calls_(calls), admin_(admin) {}
  CatalogCursor(const CatalogCursor&) = delete;
  CatalogCursor& operator=(const CatalogCursor&) = delete;
  ~CatalogCursor() {
    if (catalog_) calls_.releaseCatalog(admin_, catalog_);
  }
  // Moves on to the next catalog that lists `hash`; null at the end.
  Catalog Next(const std::string& hash) {
    Catalog previous = std::exchange(catalog_, nullptr);
    catalog_ = calls_.next(admin_, hash, previous);
    return catalog_;
  }

 private:
  const CatalogCalls& calls_;
  Admin admin_;
  Catalog catalog_ = nullptr;
};

// Whether a catalog of `kind` vouches for the file. Throws when the kind
// cannot be asked, or when no candidate verified and one of them could not
// be checked.
bool AskKind(const CatalogCalls& calls, CatalogHash kind) {
  AdminOwner admin(calls, calls.acquire(kind));
  const std::string hash = calls.hash(kind, admin.Get());
  const std::string tag = HexUpper(reinterpret_cast<const uint8_t*>(hash.data()), hash.size());
  CatalogCursor cursor(calls, admin.Get());
  std::optional<Error> unchecked;
  while (Catalog catalog = cursor.Next(hash)) {
    try {
      if (calls.verify(admin.Get(), catalog, hash, tag)) return true;
    } catch (const Error& e) {
      if (!unchecked) unchecked = e;
    }
  }
  if (unchecked) throw *unchecked;
  return false;
}

}  // namespace

bool CatalogSigned(const CatalogCalls& calls) {
  bool answered = false;
  std::string failures;
  for (CatalogHash kind : {CatalogHash::kSha256, CatalogHash::kSha1}) {
    try {
      if (AskKind(calls, kind)) return true;
      answered = true;
    } catch (const Error& e) {
      failures += (failures.empty() ? "" : "; ") + e.Message();
    }
  }
  if (!answered) throw CryptoError(failures);
  return false;
}

}  // namespace Artifacts
