#include "app/install.h"


namespace Program {

namespace {
constexpr unsigned long kErrorAccessDenied = 5;
}  // namespace

std::string RunValueData(std::string_view exePath) { return "\"" + std::string(exePath) + "\""; }

std::vector<RegValue> UninstallEntryValues(std::string_view exePath, std::string_view dir, std::string_view version,
                                           std::string_view siteBase, uint64_t exeBytes) {
  const std::string quoted = RunValueData(exePath);
  return {
      {"DisplayName", std::string("Velk Zintor")},
      {"DisplayVersion", std::string(version)},
      {"Publisher", std::string("Velk Vuziv")},
      {"DisplayIcon", quoted + ",0"},
      {"UninstallString", quoted + " --uninstall"},
      {"InstallLocation", std::string(dir)},
      {"URLInfoAbout", std::string(siteBase) + "/zintor"},
      {"NoModify", uint32_t{1}},
      {"NoRepair", uint32_t{1}},
      {"EstimatedSize", uint32_t(exeBytes / 1024)},
  };
}

std::vector<std::string> RelaunchArgs(bool update, bool keepWindow) {
  if (update && !keepWindow) return {};
  return {"--show"};
}

bool IsRetriedCopyError(unsigned long winError) { return winError != 0 && winError != kErrorAccessDenied; }

unsigned long CopyWithRetries(const std::function<unsigned long()>& copy, const std::function<void(int ms)>& wait) {
  unsigned long result = copy();
  for (int retry = 0; retry < kCopyRetries && IsRetriedCopyError(result); ++retry) {
    wait(kCopyRetryWaitMs);
    result = copy();
  }
  return result;
}

ShellRemoval UninstallRemoval(std::string_view dir) {
  // /v:off: no "!" expansion, whatever the registry sets for cmd.
  return {L"/v:off /c ping 127.0.0.1 -n 3 >nul & rmdir /s /q \"%VELKZINTOR_REMOVE%\"", "VELKZINTOR_REMOVE",
          std::string(dir)};
}

std::string UninstallQuestion() {
  return "Удалить Velk Zintor?\n\nБез него сервер Velk Vuziv с включённым античитом не пустит в матч.";
}

std::string UninstallDone() { return "Velk Zintor удалён."; }

}  // namespace Program
