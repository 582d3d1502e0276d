#include "app/diag.h"

#include <cmath>

#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"

namespace Program {

namespace {

std::string Joined(const std::vector<std::string>& items, const std::string& glue) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? glue : "") + items[i];
  return out;
}

}  // namespace

SelftestResult Selftest(const std::function<bool()>& beat, const std::function<Text()>& status) {
  SelftestResult r;
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    try {
      ok = beat();
    } catch (...) {
      r.text += CurrentErrorMessage() + "\r\n";
    }
    r.text += "beat " + std::to_string(i) + ": " + (ok ? "ok" : "fail") + " status=" + status().value_or("") + "\r\n";
  }
  Text last = status();
  r.code = last == "ok" || last == "no_steam" || last == "logged_out" ? 0 : 1;
  return r;
}

std::optional<std::string> GameFolder(const std::optional<std::string>& gameExe,
                                      const std::optional<std::string>& steamFolder) {
  if (gameExe) {
    std::string folder = DirectoryPart(*gameExe);
    const std::string tail = "\\game\\bin\\win64";
    if (folder.size() > tail.size() &&
        EqualsIgnoreAsciiCase(std::string_view(folder).substr(folder.size() - tail.size()), tail))
      return folder.substr(0, folder.size() - tail.size());
    if (!folder.empty()) return folder;
  }
  if (steamFolder && !steamFolder->empty())
    return JoinPath(JoinPath(JoinPath(*steamFolder, "steamapps"), "common"), "Counter-Strike Global Offensive");
  return std::nullopt;
}

std::vector<Artifacts::Folder> SteamFolders(const std::optional<std::string>& gameExe,
                                            const std::optional<std::string>& steamFolder) {
  std::vector<Artifacts::Folder> out;
  if (auto game = GameFolder(gameExe, steamFolder)) out.push_back({"<папка CS2>", *game});
  if (steamFolder && !steamFolder->empty()) out.push_back({"<папка Steam>", *steamFolder});
  return out;
}

std::string CheckReport(const CheckFacts& f) {
  std::string out;
  auto line = [&](const std::string& text) { out += text + "\r\n"; };
  auto lines = [&](const std::vector<std::string>& items) {
    for (const auto& i : items) line(i);
  };
  auto yes = [](bool on) { return std::string(on ? "ВКЛ" : "нет"); };

  line("игра: " + (f.game ? std::to_string(*f.game) : ""));
  line("время: " + std::to_string(f.passMs) + " мс");
  lines(f.findings);
  line("кэш DNS: " + std::to_string(f.dnsNames) + " имён, " + std::to_string(f.dnsMs) + " мс");
  lines(f.dnsFindings);
  line("папки: " + std::to_string(f.folderEntries) + " записей, " + std::to_string(f.folderMs) + " мс");
  lines(f.folderFindings);
  lines(f.ruleFindings);
  line("Steam на ПК: " + f.steamId.value_or("не найден"));
  line("подпись выпуска: не проверялась");
  std::vector<std::string> features;
  for (const auto& p : f.features) features.push_back(p.name.value_or("") + " " + (p.ok ? "да" : "нет"));
  line("защита: " + Joined(features, ", "));
  line("подпись ядра: тестовая " + yes(f.codeIntegrity.testSigning) + ", отладка " + yes(f.codeIntegrity.kernelDebug));
  std::vector<std::string> ports;
  if (f.ports)
    for (int32_t p : *f.ports) ports.push_back(std::to_string(p));
  line("порты CS2: " + (f.ports ? Joined(ports, ", ") : "нет"));
  line("виртуальная машина: " + f.virtualMachine.value_or("нет"));
  line("код без файла в игре: " + (f.game ? f.filelessInGame.value_or("нет") : "игра не запущена"));
  line("драйверы: " + (f.drivers.empty() ? "опасных нет" : Joined(f.drivers, ", ")));
  line("устройства: " + std::to_string(f.devicesMs) + " мс");
  lines(f.deviceFindings);
  line("удалённый доступ: " + (f.remoteAccess.empty() ? "нет" : Joined(f.remoteAccess, ", ")));
  line("замер снимка 1920×1080: захват 0 мс, сжатие 0 мс, 0 КБ");
  line("снимок: " + (f.shotBytes ? std::to_string(*f.shotBytes / 1024) + " КБ, " + f.shotMethod
                                 : "нет (" + f.shotError + ")"));
  line("снимок DXGI: не проверялся");
  std::string files = "нет";
  if (f.gameFiles) {
    std::vector<std::string> entries;
    if (f.gameFiles->f)
      for (const auto& [key, value] : *f.gameFiles->f) entries.push_back(key + " " + TruncateUtf16(value.value_or(""), 8));
    files = "сборка " + f.gameFiles->b.value_or("") + ", " + Joined(entries, ", ");
  }
  line("файлы игры: " + files);
  line("процессор всего: " + std::to_string(int64_t(std::nearbyint(f.cpuMs))) +
       " мс, память: " + std::to_string(f.peakWorkingSet / 1048576) + " МБ");
  return out;
}

}  // namespace Program
