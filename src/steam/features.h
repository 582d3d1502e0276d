#pragma once
// The recommended Windows protections shown to the player and reported to
// the site, and the Windows code-integrity flags.
#include <cstdint>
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

// The probes' answers decoded; protections_win.cpp asks the system.
// Firmware variable "SecureBoot": its state when one byte was read, false on
// a legacy BIOS (ERROR_INVALID_FUNCTION), none when the registry must tell.
std::optional<bool> SecureBootFromFirmware(uint32_t bytesRead, uint8_t state, uint32_t lastError);
// Tbsi_GetDeviceInfo's result and TPM version: a TPM 2.0 is there.
bool TpmIs20(uint32_t result, uint32_t tpmVersion);
// The code-integrity options (SystemCodeIntegrityInformation).
CodeIntegrity CodeIntegrityFromOptions(uint32_t options);
bool MemoryIntegrityFromOptions(uint32_t options);
// The DMA-guard policy (SystemDmaGuardPolicyInformation): its first byte.
bool DmaProtectionFromPolicy(uint32_t policy);

// Replaces the four probes of Features (tests) and drops the cached
// states; nullopt restores them.
struct FeatureProbes {
  std::function<bool()> secureBoot, tpm, memoryIntegrity, dma;
};
void UseFeatureProbes(std::optional<FeatureProbes> probes);

}  // namespace Probe
