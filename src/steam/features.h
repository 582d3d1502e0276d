#pragma once
// The recommended Windows protections shown to the player and reported to
// the site, and the Windows code-integrity flags.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "wire/records.h"

namespace Probe {

// The four protections in display order ("sb", "tpm", "hvci", "dma"): ok at
// most 120 s old, required from the current RequiredKeys.
std::vector<Feature> Features();
// A copy of the feature, required when keys holds its key (exact case).
Feature WithRequired(const Feature& feature, const std::vector<std::string>& keys);

// The protection keys that the site requires; empty at start.
std::vector<std::string> RequiredKeys();
void SetRequiredKeys(std::vector<std::string> keys);

// The probes, each false when it cannot tell.
bool SecureBootEnabled();
bool TpmReady();  // a TPM 2.0 is present and a TBS context opens on it
bool MemoryIntegrityRunning();
bool DmaProtectionOn();

// The system's code-integrity options.
CodeIntegrity CodeIntegrityFlags();

// Replaces the four probes of Features (tests) and drops the cached
// states; nullopt restores them.
struct FeatureProbes {
  std::function<bool()> secureBoot, tpm, memoryIntegrity, dma;
};
void UseFeatureProbes(std::optional<FeatureProbes> probes);

}  // namespace Probe
