// What the self-install writes and starts, the copy's retry rule, and the
// command that removes the install folder after an uninstall.
#include <gtest/gtest.h>

#include "app/install.h"
#include "app/launch.h"

using Program::RegValue;

TEST(Install, UninstallEntryValuesInOrder) {
  auto values = Program::UninstallEntryValues("C:\\Users\\Игрок\\AppData\\Local\\VelkZintor\\VelkZintor.exe",
                                              "C:\\Users\\Игрок\\AppData\\Local\\VelkZintor", "1.3.9",
                                              "https://localhost:47443", 7457280);
  const std::string exe = "\"C:\\Users\\Игрок\\AppData\\Local\\VelkZintor\\VelkZintor.exe\"";
  std::vector<std::pair<std::string, std::variant<std::string, uint32_t>>> expected = {
      {"DisplayName", std::string("Velk Zintor")},
      {"DisplayVersion", std::string("1.3.9")},
      {"Publisher", std::string("Velk Vuziv")},
      {"DisplayIcon", exe + ",0"},
      {"UninstallString", exe + " --uninstall"},
      {"InstallLocation", std::string("C:\\Users\\Игрок\\AppData\\Local\\VelkZintor")},
      {"URLInfoAbout", std::string("https://localhost:47443/zintor")},
      {"NoModify", uint32_t{1}},
      {"NoRepair", uint32_t{1}},
      {"EstimatedSize", uint32_t{7282}},
  };
  ASSERT_EQ(values.size(), expected.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].name, expected[i].first) << i;
    EXPECT_EQ(values[i].data, expected[i].second) << values[i].name;
  }
  EXPECT_EQ(Program::RunValueData("C:\\a b\\VelkZintor.exe"), "\"C:\\a b\\VelkZintor.exe\"");
  // The size in KiB drops the fraction.
  for (auto [bytes, kib] : {std::pair<uint64_t, uint32_t>{0, 0}, {1023, 0}, {1024, 1}, {2047, 1}})
    EXPECT_EQ(std::get<uint32_t>(Program::UninstallEntryValues("x", "d", "v", "b", bytes).back().data), kib);
}

TEST(Install, InstalledCopyStartsWithShowUnlessAnUpdateClosesTheWindow) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(Program::RelaunchArgs(false, false), Args{"--show"});
  EXPECT_EQ(Program::RelaunchArgs(false, true), Args{"--show"});
  EXPECT_EQ(Program::RelaunchArgs(true, true), Args{"--show"});
  EXPECT_EQ(Program::RelaunchArgs(true, false), Args{});
}

TEST(Install, CopyIsRetriedOnInputOutputErrorsOnly) {
  constexpr unsigned long kSharing = 32, kLock = 33, kDiskFull = 112, kDenied = 5;
  struct Case {
    const char* name;
    std::vector<unsigned long> results;  // of the attempts, the last repeated
    unsigned long result;
    int attempts;
  } cases[] = {
      {"ok at once", {0}, 0, 1},
      {"in use, then free", {kSharing, kSharing, kLock, 0}, 0, 4},
      {"in use for good", {kSharing}, kSharing, 21},
      {"disk full", {kDiskFull}, kDiskFull, 21},
      {"access denied", {kDenied}, kDenied, 1},
      {"in use, then denied", {kSharing, kDenied}, kDenied, 2},
  };
  for (const auto& c : cases) {
    int attempts = 0;
    std::vector<int> waits;
    unsigned long r = Program::CopyWithRetries(
        [&] {
          size_t i = std::min<size_t>(size_t(attempts++), c.results.size() - 1);
          return c.results[i];
        },
        [&](int ms) { waits.push_back(ms); });
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(attempts, c.attempts) << c.name;
    EXPECT_EQ(waits, std::vector<int>(size_t(c.attempts - 1), 250)) << c.name;
  }
}

TEST(Install, FolderRemovalKeepsTheFolderNameOutOfTheCommand) {
  // Names cmd would otherwise read as syntax: a command separator, its escape
  // character, variable references, groups, blanks, delayed expansion.
  for (std::string dir : {std::string("C:\\Users\\Игрок\\AppData\\Local\\VelkZintor"),
                          std::string("C:\\Users\\a b&c^d\\AppData\\Local\\VelkZintor"),
                          std::string("C:\\Users\\%PATH%\\50%&(x)\\VelkZintor"),
                          std::string("C:\\Users\\x) & del /q C:\\*.* & (\\VelkZintor"),
                          std::string("C:\\Users\\!OS!^^&&||<>\\VelkZintor")}) {
    Program::ShellRemoval r = Program::UninstallRemoval(dir);
    EXPECT_EQ(r.parameters, L"/v:off /c ping 127.0.0.1 -n 3 >nul & rmdir /s /q \"%VELKZINTOR_REMOVE%\"") << dir;
    EXPECT_EQ(r.variable, "VELKZINTOR_REMOVE");
    EXPECT_EQ(r.folder, dir);
  }
}

TEST(Install, UninstallTexts) {
  EXPECT_EQ(Program::UninstallQuestion(),
            "Удалить Velk Zintor?\n\nБез него сервер Velk Vuziv с включённым античитом не пустит в матч.");
  EXPECT_EQ(Program::UninstallDone(), "Velk Zintor удалён.");
}

TEST(Launch, CommandLineGivesEachArgumentBack) {
  struct Case {
    std::vector<std::wstring> args;
    const wchar_t* line;
  } cases[] = {
      {{}, L"\"C:\\a b\\x.exe\""},
      {{L"--update", L"--keep-window"}, L"\"C:\\a b\\x.exe\" --update --keep-window"},
      {{L""}, L"\"C:\\a b\\x.exe\" \"\""},
      {{L"two words"}, L"\"C:\\a b\\x.exe\" \"two words\""},
      {{L"say \"hi\""}, L"\"C:\\a b\\x.exe\" \"say \\\"hi\\\"\""},
      {{L"C:\\dir with space\\"}, L"\"C:\\a b\\x.exe\" \"C:\\dir with space\\\\\""},
      {{L"a\\\\b"}, L"\"C:\\a b\\x.exe\" a\\\\b"},
      {{L"a\\\"b"}, L"\"C:\\a b\\x.exe\" \"a\\\\\\\"b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Program::CommandLineFor(L"C:\\a b\\x.exe", c.args), c.line);
}
