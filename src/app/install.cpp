#include "app/install.h"

#include "base/error.h"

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

void FailInstall(const std::string& what, unsigned long winError) {
  std::string message = what + " (" + std::to_string(winError) + ")";
  if (winError == kErrorAccessDenied) throw Error("UnauthorizedAccessError", message);
  throw IoError(message);
}

void ReplaceThroughTemp(const ReplaceSteps& steps) {
  if (unsigned long rc = steps.copy()) {
    steps.discard();
    FailInstall("cannot copy " + steps.source + " to " + steps.temp, rc);
  }
  unsigned long rc = steps.replace();
  for (int retry = 0; retry < kReplaceRetries && rc != 0; ++retry) {
    steps.wait(kReplaceRetryWaitMs);
    rc = steps.replace();
  }
  if (rc != 0) {
    steps.discard();
    throw IoError("cannot replace " + steps.target + " (" + std::to_string(rc) + ")");
  }
}

ShellRemoval UninstallRemoval(std::string_view dir, std::string_view systemFolder) {
  const std::string cmd = std::string(systemFolder) + "\\cmd.exe";
  // /v:off: no "!" expansion, whatever the registry sets for cmd.
  return {cmd, "\"" + cmd + "\" /v:off /c ping 127.0.0.1 -n 3 >nul & rmdir /s /q \"%VELKZINTOR_REMOVE%\"",
          std::string(systemFolder), "VELKZINTOR_REMOVE", std::string(dir)};
}

std::string UninstallQuestion() {
  return "Удалить Velk Zintor?\n\nБез него сервер Velk Vuziv с включённым античитом не пустит в матч.";
}

std::string UninstallDone() { return "Velk Zintor удалён."; }

}  // namespace Program
