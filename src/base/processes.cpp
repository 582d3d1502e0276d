#include "base/processes.h"

#include "base/text.h"

namespace Processes {

bool NameIs(std::string_view exeFile, std::string_view name) {
  constexpr std::string_view kExe = ".exe";
  if (exeFile.size() >= kExe.size() && EqualsIgnoreAsciiCase(exeFile.substr(exeFile.size() - kExe.size()), kExe))
    exeFile.remove_suffix(kExe.size());
  return EqualsIgnoreAsciiCase(exeFile, name);
}

}  // namespace Processes
