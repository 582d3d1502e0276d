// The portable parts of the diagnostic modes: the self-test's lines and exit
// code, the check report's lines, and the game folder of evidence locations.
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "app/diag.h"
#include "base/error.h"

namespace {

TEST(Selftest, LinesAndExitCode) {
  struct Case {
    const char* name;
    std::vector<std::variant<bool, const char*>> beats;  // a result, or an error's message
    std::vector<Text> statuses;                          // after each beat
    std::string text;
    int code;
  };
  const Case cases[] = {
      {"all well", {true, true, true}, {"ok", "ok", "ok"},
       "beat 0: ok status=ok\r\nbeat 1: ok status=ok\r\nbeat 2: ok status=ok\r\n", 0},
      {"no steam", {true, true, true}, {"ok", "ok", "no_steam"}, "", 0},
      {"logged out", {false, true, true}, {std::nullopt, "x", "logged_out"}, "", 0},
      {"banned", {true, true, true}, {"ok", "ok", "banned"}, "", 1},
      {"ok only before", {true, true, "gone"}, {"ok", "ok", "ok"}, "", 0},
      {"a status of other case", {true, true, true}, {"OK", "OK", "OK"}, "", 1},
      {"no network",
       {"net_http_request_timedout", "net_http_request_timedout", false},
       {std::nullopt, std::nullopt, std::nullopt},
       "net_http_request_timedout\r\nbeat 0: fail status=\r\nnet_http_request_timedout\r\nbeat 1: fail status=\r\n"
       "beat 2: fail status=\r\n",
       1},
  };
  for (const Case& c : cases) {
    size_t i = 0;
    Text status;
    auto r = Program::Selftest(
        [&]() -> bool {
          auto b = c.beats[i];
          status = c.statuses[i++];
          if (auto* m = std::get_if<const char*>(&b)) throw HttpError(*m);
          return std::get<bool>(b);
        },
        [&] { return status; });
    EXPECT_EQ(i, 3u) << c.name;
    if (!c.text.empty()) {
      EXPECT_EQ(r.text, c.text) << c.name;
    }
    EXPECT_EQ(r.code, c.code) << c.name;
  }
}

TEST(CheckReport, GameAbsentAndNothingFound) {
  Program::CheckFacts f;
  f.passMs = 12;
  f.features = {{"sb", "Безопасная загрузка", false, false}, {"tpm", "TPM 2.0", true, true}};
  f.shotError = "игра не запущена";
  f.cpuMs = 1234.5;
  f.peakWorkingSet = 50 * 1048576 + 1;
  EXPECT_EQ(Program::CheckReport(f),
            "игра: \r\n"
            "время: 12 мс\r\n"
            "кэш DNS: 0 имён, 0 мс\r\n"
            "папки: 0 записей, 0 мс\r\n"
            "Steam на ПК: не найден\r\n"
            "подпись выпуска: не проверялась\r\n"
            "защита: Безопасная загрузка нет, TPM 2.0 да\r\n"
            "подпись ядра: тестовая нет, отладка нет\r\n"
            "порты CS2: нет\r\n"
            "виртуальная машина: нет\r\n"
            "код без файла в игре: игра не запущена\r\n"
            "драйверы: опасных нет\r\n"
            "устройства: 0 мс\r\n"
            "удалённый доступ: нет\r\n"
            "замер снимка 1920×1080: захват 0 мс, сжатие 0 мс, 0 КБ\r\n"
            "снимок: нет (игра не запущена)\r\n"
            "снимок DXGI: не проверялся\r\n"
            "файлы игры: нет\r\n"
            "процессор всего: 1234 мс, память: 50 МБ\r\n");
}

TEST(CheckReport, EveryListInItsPlace) {
  Program::CheckFacts f;
  f.game = 4242;
  f.findings = {"f1", "f2"};
  f.dnsFindings = {"d1"};
  f.folderFindings = {"s1"};
  f.ruleFindings = {"r1"};
  f.steamId = "76561197960287930";
  f.codeIntegrity.testSigning = true;
  f.ports = std::vector<int32_t>{27015, 27005};
  f.virtualMachine = "VirtualBox";
  f.drivers = {"a.sys", "b.sys"};
  f.deviceFindings = {"usb1"};
  f.remoteAccess = {"anydesk", "rdp"};
  f.shotBytes = 2047;
  f.shotMethod = "gdi";
  f.gameFiles = GameReport{"1234", TextMap{{"client.dll", "0123456789abcdef"}, {"engine2.dll", "abc"}}, std::nullopt};
  f.cpuMs = 0.5;
  std::string r = Program::CheckReport(f);
  EXPECT_EQ(r.substr(0, r.find("Steam")),
            "игра: 4242\r\nвремя: 0 мс\r\nf1\r\nf2\r\nкэш DNS: 0 имён, 0 мс\r\nd1\r\nпапки: 0 записей, 0 мс\r\ns1\r\nr1\r\n");
  for (const char* l : {"Steam на ПК: 76561197960287930\r\n", "подпись ядра: тестовая ВКЛ, отладка нет\r\n",
                        "порты CS2: 27015, 27005\r\n", "виртуальная машина: VirtualBox\r\n",
                        "код без файла в игре: нет\r\n", "драйверы: a.sys, b.sys\r\n", "устройства: 0 мс\r\nusb1\r\n",
                        "удалённый доступ: anydesk, rdp\r\n", "снимок: 1 КБ, gdi\r\n",
                        "файлы игры: сборка 1234, client.dll 01234567, engine2.dll abc\r\n",
                        "процессор всего: 0 мс, память: 0 МБ\r\n"})
    EXPECT_NE(r.find(l), std::string::npos) << l << r;
}

TEST(GameFolder, FromTheGameOrTheSteamLibrary) {
  struct Case {
    std::optional<std::string> exe, steam, folder;
  };
  const std::string lib = "C:\\Steam\\steamapps\\common\\Counter-Strike Global Offensive";
  const Case cases[] = {
      {lib + "\\game\\bin\\win64\\cs2.exe", "C:\\Steam", lib},
      {"D:\\Lib\\CS2\\GAME\\BIN\\WIN64\\cs2.exe", std::nullopt, "D:\\Lib\\CS2"},
      {"D:\\Elsewhere\\cs2.exe", "C:\\Steam", "D:\\Elsewhere"},
      {std::nullopt, "C:\\Steam", lib},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = Program::GameFolder(c.exe, c.steam);
#ifndef _WIN32
    if (got) {
      std::replace(got->begin(), got->end(), '/', '\\');
    }
#endif
    EXPECT_EQ(got, c.folder) << c.exe.value_or("-");
  }
}

}  // namespace
