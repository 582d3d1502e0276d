/*
 * Builds the protections list from four probes and caches their results, while the required flag
 * is set on a copy at each call, so a change of the required keys shows without probing again. The
 * functions at the end turn raw firmware, TPM and code-integrity values into answers without
 * touching the system.
 */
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
  // Returns a copy, so the probes themselves run after the lock is released.
  std::lock_guard lock(probesLock);
  if (testProbes) return *testProbes;
  return {SecureBootEnabled, TpmReady, MemoryIntegrityRunning, DmaProtectionOn};
}
}  // namespace

std::vector<Feature> Features() {
  // Taken once, so all entries of one list are judged by the same keys.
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
  // Cleared after the swap: in the other order, a call in between could refill the cache from the
  // old probes.
  Cache().Clear();  // results of the old probes go with them
}

namespace {
constexpr uint32_t kCiEnabled = 0x01;
constexpr uint32_t kCiTestSign = 0x02;
constexpr uint32_t kCiDebugMode = 0x80;
constexpr uint32_t kCiHvciKmciEnabled = 0x400;
constexpr uint32_t kErrorInvalidFunction = 1;
}  // namespace

// The one-byte read decides first, and lastError counts only without it. Error 1 means firmware
// without UEFI variables, hence a firm false; another error, such as 1314 (privilege not held),
// leaves the answer unknown.
std::optional<bool> SecureBootFromFirmware(uint32_t bytesRead, uint8_t state, uint32_t lastError) {
  if (bytesRead == 1) return state == 1;
  if (lastError == kErrorInvalidFunction) return false;
  return std::nullopt;
}

bool TpmIs20(uint32_t result, uint32_t tpmVersion) { return result == 0 && tpmVersion == 2; }

// Each flag is tested on its own bit: options 0x401 give enabled true, testSigning and kernelDebug
// false, and MemoryIntegrityFromOptions gives true for the same value.
CodeIntegrity CodeIntegrityFromOptions(uint32_t options) {
  CodeIntegrity flags;
  flags.enabled = (options & kCiEnabled) != 0;
  flags.testSigning = (options & kCiTestSign) != 0;
  flags.kernelDebug = (options & kCiDebugMode) != 0;
  return flags;
}

bool MemoryIntegrityFromOptions(uint32_t options) { return (options & kCiHvciKmciEnabled) != 0; }

// Only the low byte counts: 0x100 gives false, 0x102 gives true.
bool DmaProtectionFromPolicy(uint32_t policy) { return (policy & 0xFF) != 0; }

}  // namespace Probe
