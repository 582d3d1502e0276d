#pragma once
// The catalog half of the signature verdict: which of the system's catalogs
// are asked for a file, in which order, and when each context they hand out
// is released. The calls themselves come in as a CatalogCalls, which the
// Windows build fills with wintrust's catalog administrator functions.
#include <functional>
#include <string>

namespace Artifacts {

// The kinds of member hash that catalogs list, in the order they are asked:
// SHA-256 (current catalogs), then SHA-1 (older driver packages).
enum class CatalogHash { kSha256, kSha1 };

// What the catalog check needs of the system, for one open file. Contexts
// are opaque. A call that fails throws an Error naming it ("CryptCATAdmin…
// (code)").
struct CatalogCalls {
  using Admin = void*;
  using Catalog = void*;
  // A new administrator context for the catalogs of `kind`; not null.
  std::function<Admin(CatalogHash kind)> acquire;
  // Releases a context from `acquire`.
  std::function<void(Admin admin)> releaseAdmin;
  // The file's hash of `kind` (its bytes), through `admin`.
  std::function<std::string(CatalogHash kind, Admin admin)> hash;
  // The next catalog that lists `hash` after `previous` (null: the first);
  // null when there is none. A non-null `previous` is handed over: this call
  // releases it, whatever it returns.
  std::function<Catalog(Admin admin, const std::string& hash, Catalog previous)> next;
  // Releases a catalog from `next` that was not handed back to it.
  std::function<void(Admin admin, Catalog catalog)> releaseCatalog;
  // True when the file verifies as the member `tag` (the upper-case hex of
  // `hash`) of `catalog`.
  std::function<bool(Admin admin, Catalog catalog, const std::string& hash, const std::string& tag)> verify;
};

// True when one of the system's catalogs vouches for the file: the SHA-256
// catalogs first, then the SHA-1 ones, each kind with its own context and
// its own hash of the file, and of each kind every catalog that lists that
// hash until one verifies. A kind that cannot be asked (its calls missing or
// failing) or whose only candidates could not be checked costs only that
// kind; when neither kind could answer, a CryptoError carries both kinds'
// messages, joined by "; ". Every context is released once, catalogs before
// their administrator context.
bool CatalogSigned(const CatalogCalls& calls);

}  // namespace Artifacts
