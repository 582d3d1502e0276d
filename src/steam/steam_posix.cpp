#include <fstream>

#include "base/error.h"
#include "base/fs.h"
#include "steam/steam.h"

// Native builds have no Steam client, registry or Windows processes: these
// stand-ins find nothing.
namespace Probe {

std::vector<SteamProcess> SteamProcesses() { return {}; }
bool IsOwnProcess(uint32_t) { return false; }
std::optional<std::string> ProcessOwnerSid(void*) { return std::nullopt; }
std::optional<std::string> SteamInstallExe() { return std::nullopt; }
std::optional<std::string> SteamPath() { return std::nullopt; }
ActiveUser ReadActiveUser() { return {ActiveUser::Missing}; }

std::optional<std::string> ReadFileTail(const std::string& path, size_t maxBytes) {
  if (!FileExists(path)) return std::nullopt;
  std::ifstream in(U8Path(path), std::ios::binary);
  if (!in) throw IoError("cannot open " + path);
  in.seekg(0, std::ios::end);
  auto size = static_cast<uint64_t>(in.tellg());
  uint64_t start = size > maxBytes ? size - maxBytes : 0;
  in.seekg(static_cast<std::streamoff>(start));
  std::string data(static_cast<size_t>(size - start), '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (in.bad()) throw IoError("cannot read " + path);
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

}  // namespace Probe
