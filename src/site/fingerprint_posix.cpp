// No registry or volume serials natively: both keys count as missing.
#include "site/fingerprint.h"

namespace Probe {
std::string FingerprintText(std::string_view volumeRoot) { return "||" + VolumeSerial(volumeRoot); }
std::string SystemRoot() { return "C:\\"; }
std::string VolumeSerial(std::string_view) { return {}; }
}  // namespace Probe
