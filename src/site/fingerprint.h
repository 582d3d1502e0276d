#pragma once
// The device fingerprint: machine facts that survive a reinstallation.
#include <string>
#include <string_view>

namespace Probe {

// SHA-256 of FingerprintText(SystemRoot()), 64 lower-case hex digits. Never
// fails.
std::string Fingerprint();
// MachineGuid "|" ProcessorNameString "|" VolumeSerial(root). A registry
// key or value that is missing contributes an empty text before its "|";
// one that fails to open or read otherwise contributes nothing at all.
std::string FingerprintText(std::string_view volumeRoot);
// Root of the Windows system directory ("C:\\" when it cannot be told).
std::string SystemRoot();
// Serial number of the volume as 8 lower-case hex digits; empty on failure.
std::string VolumeSerial(std::string_view root);

}  // namespace Probe
