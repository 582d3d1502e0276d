#include "steam/features.h"

#include <algorithm>
#include <mutex>

#include "base/shared.h"
#include "base/tick_cache.h"

namespace Probe {

namespace {
constexpr int64_t kFeatureCacheMs = 120000;

TickCache<std::vector<Feature>>& Cache() {
  static TickCache<std::vector<Feature>> cache(kFeatureCacheMs);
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
  std::vector<Feature> list = Cache().Get([] {
    const FeatureProbes probes = CurrentProbes();
    return std::vector<Feature>{{"sb", "Secure Boot", probes.secureBoot(), false},
                                {"tpm", "TPM 2.0", probes.tpm(), false},
                                {"hvci", "Целостность памяти", probes.memoryIntegrity(), false},
                                {"dma", "IOMMU — защита от DMA", probes.dma(), false}};
  });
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
  Cache().Clear();  // results of the old probes go with them
}

}  // namespace Probe
