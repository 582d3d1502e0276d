#pragma once
// A Site with every platform part replaced: fake HTTPS clients, a key store
// of software keys by name and a reversible stand-in for DPAPI, so the same
// cases run natively and under Wine.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "site/crypto.h"
#include "support/fake_http.h"
#include "site/site.h"

struct FakeTpm {
  bool works = true;
  std::map<std::string, std::shared_ptr<EcKey>> keys;
  std::vector<std::string> deleted;
  // Thrown by Open while set: a key store that fails, not "no such key".
  std::optional<Error> openError;
};

inline std::string FakeProtect(std::string_view data, bool protect) {
  if (protect) return "P" + std::string(data);
  if (data.empty() || data[0] != 'P') throw FormatError("DPAPI failed");
  return std::string(data.substr(1));
}

struct FakeSite {
  FakeTpm tpm;
  FakeHttp* api = nullptr;
  FakeHttp* download = nullptr;

  // `options` may preset members (e.g. shotUpload, dpapi); the other platform parts are replaced.
  std::unique_ptr<Site> Make(const std::string& dir, SiteOptions o = {}) {
    o.dir = dir;
    o.makeClient = [this](const HttpClientOptions& opt) {
      auto c = std::make_unique<FakeHttp>(opt);
      (opt.decompress ? api : download) = c.get();
      return c;
    };
    o.tpmOpen = [this](std::string_view name) -> std::shared_ptr<EcKey> {
      if (tpm.openError) throw *tpm.openError;
      auto it = tpm.keys.find(std::string(name));
      return it == tpm.keys.end() ? nullptr : it->second;
    };
    o.tpmCreate = [this](std::string_view name) -> std::shared_ptr<EcKey> {
      if (!tpm.works || tpm.keys.count(std::string(name))) return nullptr;  // an existing key stays
      return tpm.keys[std::string(name)] = SoftKey::Generate();
    };
    o.tpmDelete = [this](std::string_view name) {
      tpm.deleted.emplace_back(name);
      tpm.keys.erase(std::string(name));
    };
    if (!o.dpapi) o.dpapi = FakeProtect;
    return std::make_unique<Site>(std::move(o));
  }
};
