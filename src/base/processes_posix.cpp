#include "base/processes.h"

namespace Processes {

// Native builds have no Windows processes to look at.
std::vector<uint32_t> IdsNamed(std::string_view) { return {}; }

}  // namespace Processes

namespace GameFiles {
std::optional<std::string> ProcessPath(uint32_t) { return std::nullopt; }
}  // namespace GameFiles
