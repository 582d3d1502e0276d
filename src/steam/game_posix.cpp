#include "steam/game.h"

// Native builds have no Windows processes to look at.
namespace Checks {
std::optional<std::string> ReadCommandLine(uint32_t) { return std::nullopt; }
}  // namespace Checks
