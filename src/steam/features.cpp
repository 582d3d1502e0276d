#include "steam/features.h"

#include <algorithm>
#include <mutex>

#include "base/clock.h"
#include "base/shared.h"

namespace Probe {

namespace {
constexpr int64_t kFeatureCacheMs = 120000;

struct FeatureCache {
  bool valid = false;
  std::vector<Feature> list;
  int64_t at = 0;
};
Shared<FeatureCache>& Cache() {
  static Shared<FeatureCache> cache;
  return cache;
}
Shared<std::vector<std::string>>& Required() {
  static Shared<std::vector<std::string>> keys;
  return keys;
}

std::mutex probesLock;
std::optional<FeatureProbes> testProbes;

FeatureProbes CurrentProbes() {
  std::lock_guard lock(probesLock);
  if (testProbes) return *testProbes;
  return {SecureBootEnabled, TpmReady, MemoryIntegrityRunning, DmaProtectionOn};
}
}  // namespace

std::vector<Feature> Features() {
  const auto keys = Required().Get();
  auto cached = Cache().Ptr();
  std::vector<Feature> list;
  if (cached->valid && Clock::Tick() - cached->at < kFeatureCacheMs) {
    list = cached->list;
  } else {
    const FeatureProbes probes = CurrentProbes();
    list.push_back({"sb", "Secure Boot", probes.secureBoot(), false});
    list.push_back({"tpm", "TPM 2.0", probes.tpm(), false});
    list.push_back({"hvci", "Целостность памяти", probes.memoryIntegrity(), false});
    list.push_back({"dma", "IOMMU — защита от DMA", probes.dma(), false});
    Cache().Set(FeatureCache{true, list, Clock::Tick()});
  }
  for (auto& f : list) f = WithRequired(f, keys);
  return list;
}

Feature WithRequired(const Feature& feature, const std::vector<std::string>& keys) {
  Feature copy = feature;
  copy.required = feature.key && std::find(keys.begin(), keys.end(), *feature.key) != keys.end();
  return copy;
}

std::vector<std::string> RequiredKeys() { return Required().Get(); }
void SetRequiredKeys(std::vector<std::string> keys) { Required().Set(std::move(keys)); }

void UseFeatureProbes(std::optional<FeatureProbes> probes) {
  {
    std::lock_guard lock(probesLock);
    testProbes = std::move(probes);
  }
  Cache().Set(FeatureCache{});  // results of the old probes go with them
}

}  // namespace Probe
