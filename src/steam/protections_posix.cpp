#include "steam/features.h"

// Native builds cannot see Windows protections: every probe answers false.
namespace Probe {
bool SecureBootEnabled() { return false; }
bool TpmReady() { return false; }
bool MemoryIntegrityRunning() { return false; }
bool DmaProtectionOn() { return false; }
CodeIntegrity CodeIntegrityFlags() { return {}; }
}  // namespace Probe
