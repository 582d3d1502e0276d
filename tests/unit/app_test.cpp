#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "app/options.h"
#include "app/program.h"
#include "base/error.h"
#include "app/tray.h"
#include "base/fs.h"
#include "base/install_dir.h"
#include "base/log.h"
#include "support/test_support.h"

using Program::Mode;

TEST(Options, ModeTable) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
  } cases[] = {
      {{}, Mode::Normal},
      {{"--selftest"}, Mode::Selftest},
      {{"--selftest-checks", "--selftest"}, Mode::Selftest},
      {{"--selftest-checks"}, Mode::SelftestChecks},
      {{"--uninstall", "--steam-test"}, Mode::SteamTest},
      {{"--describe", "C:\\x.exe"}, Mode::Describe},
      {{"--uninstall", "--describe"}, Mode::Uninstall},  // "--describe" last selects nothing
      {{"--describe"}, Mode::Normal},
      {{"--describe", "--uninstall"}, Mode::Describe},    // the value is whatever follows
      {{"--SELFTEST"}, Mode::Normal},
      {{"--selftest=1"}, Mode::Normal},
      {{"x", "--uninstall", "--selftest-checks"}, Mode::Uninstall},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(Program::SelectMode(c.args), c.mode) << joined;
  }
  EXPECT_TRUE(Program::HasOption({"a", "--show"}, "--show"));
  EXPECT_FALSE(Program::HasOption({"--Show"}, "--show"));
  EXPECT_FALSE(Program::HasOption({"--show=1", "--show "}, "--show"));
  EXPECT_EQ(Program::DescribeValue({"--describe", "a", "--describe", "b"}), "a");
}

TEST(InstallDir, RootedPaths) {
  for (const char* p : {"/tmp", "\\\\server\\x", "C:\\Users", "z:", "c:rel"}) EXPECT_TRUE(Program::IsRootedPath(p)) << p;
  for (const char* p : {"", "rel\\dir", "1:\\x", ".\\x", ":x"}) EXPECT_FALSE(Program::IsRootedPath(p)) << p;
}

TEST(InstallDir, FolderOfTheExecutable) {
  EXPECT_EQ(DirectoryPart("C:\\Program Files (x86)\\Steam\\steam.exe"), "C:\\Program Files (x86)\\Steam");
  EXPECT_EQ(DirectoryPart("C:\\VelkZintor.exe"), "C:\\");
  EXPECT_EQ(DirectoryPart("VelkZintor.exe"), "");
#ifdef _WIN32
  // An executable at a drive root gives "C:\VelkZintor", not the drive-relative "C:VelkZintor".
  EXPECT_EQ(JoinPath(DirectoryPart("C:\\VelkZintor.exe"), "VelkZintor"), "C:\\VelkZintor");
#endif
}

TEST(InstallDir, FirstWritableCandidate) {
  std::string base = TempDir("install-dir");
  std::string appData = JoinPath(base, "appdata"), temp = JoinPath(base, "temp"), exe = JoinPath(base, "exe");
  for (const auto& d : {appData, temp, exe}) CreateDirs(d);

  // Writable local app data: "VelkZintor" inside it, with no probe left.
  std::string dir = Program::ChooseInstallDirFrom({appData, temp, exe});
  EXPECT_EQ(dir, JoinPath(appData, "VelkZintor"));
  EXPECT_TRUE(DirExists(dir));
  EXPECT_FALSE(FileExists(JoinPath(dir, ".write")));

  // A file named "VelkZintor" blocks each candidate in turn.
  std::string blocked = JoinPath(base, "blocked");
  CreateDirs(blocked);
  WriteFileBytes(JoinPath(blocked, "VelkZintor"), "x");
  EXPECT_EQ(Program::ChooseInstallDirFrom({blocked, temp, exe}), JoinPath(temp, "VelkZintor"));
  EXPECT_EQ(Program::ChooseInstallDirFrom({blocked, blocked, exe}), JoinPath(exe, "VelkZintor"));
  // When all fail, the temporary folder's "VelkZintor", untested and not created.
  std::string badTemp = JoinPath(JoinPath(blocked, "VelkZintor"), "temp");
  EXPECT_EQ(Program::ChooseInstallDirFrom({blocked, badTemp, blocked}), JoinPath(badTemp, "VelkZintor"));
  EXPECT_FALSE(DirExists(JoinPath(badTemp, "VelkZintor")));

  // A relative candidate is skipped even when it would be writable.
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(U8Path(base));
  EXPECT_EQ(Program::ChooseInstallDirFrom({"appdata", temp, exe}), JoinPath(temp, "VelkZintor"));
  std::filesystem::current_path(cwd);
}

TEST(Log, LineForm) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(Program::FormatLogLine(t, "отметка: x"), "2026-01-05 07:03:09 отметка: x\r\n");
  EXPECT_EQ(Program::FormatLogLine(t, "a\nb"), "2026-01-05 07:03:09 a\nb\r\n");
  EXPECT_EQ(Program::FormatLogLine(t, ""), "2026-01-05 07:03:09 \r\n");

  // At most 4 KiB a line: a longer text is cut on a character boundary, with "…".
  const std::string fits(4096 - 22, 'x');
  EXPECT_EQ(Program::FormatLogLine(t, fits), "2026-01-05 07:03:09 " + fits + "\r\n");
  EXPECT_EQ(Program::FormatLogLine(t, fits + "y"), "2026-01-05 07:03:09 " + fits.substr(3) + "…\r\n");
  std::string cyrillic;
  for (int i = 0; i < 3000; ++i) cyrillic += "я";
  std::string line = Program::FormatLogLine(t, cyrillic);
  EXPECT_EQ(line.size(), 4095u);  // 2035 whole letters, the cut and CR LF
  EXPECT_EQ(line, "2026-01-05 07:03:09 " + cyrillic.substr(0, 2 * 2035) + "…\r\n");
  EXPECT_EQ(Program::FormatLogLine(t, std::string(50000000, '9')).size(), 4096u);
}

TEST(Log, AppendsWithStampAndSizeRule) {
  std::string dir = TempDir("log");
  std::string path = JoinPath(dir, "zintor.log");
  Program::AppendLogLine(path, "один");
  Program::AppendLogLine(path, "два");
  std::string text = ReadFileBytes(path);
  EXPECT_TRUE(std::regex_match(text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d один\r\n"
                                                "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d два\r\n")))
      << text;
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");

  // At the limit the line is appended; one byte over, the file starts again.
  WriteFileBytes(path, std::string(Program::kLogLimit, 'x'));
  Program::AppendLogLine(path, "a");
  EXPECT_GT(ReadFileBytes(path).size(), static_cast<size_t>(Program::kLogLimit));
  WriteFileBytes(path, std::string(Program::kLogLimit + 1, 'x'));
  Program::AppendLogLine(path, "b");
  std::string fresh = ReadFileBytes(path);
  EXPECT_EQ(fresh.size(), 23u);
  EXPECT_EQ(fresh.substr(19), " b\r\n");
}

TEST(Log, FailureLeavesCallerUnaffected) {
  std::string dir = TempDir("log-fail");
  std::string path = JoinPath(dir, "zintor.log");
  CreateDirs(path);  // a folder where the file should be
  EXPECT_NO_THROW(Program::AppendLogLine(path, "lost"));
  EXPECT_NO_THROW(Program::AppendLogLine(JoinPath(JoinPath(dir, "missing"), "zintor.log"), "lost"));
}

TEST(Log, ConcurrentWritersLoseNoLine) {
  std::string path = JoinPath(TempDir("log-threads"), "zintor.log");
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) Program::AppendLogLine(path, std::to_string(t) + "/" + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  std::string text = ReadFileBytes(path);
  std::set<std::string> seen;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    seen.insert(text.substr(pos + 20, end - pos - 20));
    pos = end + 2;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST(Program, AnErrorThatEscapesAModeIsLoggedAndExitsWithOne) {
  Program::UseDir(TempDir("guarded-program"));
  const std::string log = JoinPath(Program::Dir(), "zintor.log");
  auto logged = [&](const std::string& line) {
    return FileExists(log) && ReadFileBytes(log).find(" " + line + "\r\n") != std::string::npos;
  };
  EXPECT_EQ(Program::RunGuarded([] { return 3; }), 3);
  EXPECT_EQ(Program::RunGuarded([]() -> int { throw IoError("диск пропал"); }), 1);
  EXPECT_TRUE(logged("сбой: IoError: диск пропал"));
  EXPECT_EQ(Program::RunGuarded([]() -> int { throw std::out_of_range("index 9"); }), 1);
  EXPECT_TRUE(logged("сбой: OutOfRangeError: index 9"));
  EXPECT_EQ(Program::RunGuarded([]() -> int { throw 42; }), 1);
  EXPECT_TRUE(logged("сбой: Error: unknown error"));
}

TEST(Tray, IconAndTooltip) {
  EXPECT_TRUE(Program::TrayTextIsOk("Velk Zintor — Zintor работает"));
  EXPECT_FALSE(Program::TrayTextIsOk("Velk Zintor — подключение…"));
  EXPECT_FALSE(Program::TrayTextIsOk("работает, но"));
  std::string longText;
  for (int i = 0; i < 100; ++i) longText += "аб";  // 200 characters
  std::u16string tip = Program::TrayTip(longText);
  EXPECT_EQ(tip.size(), 127u);
  EXPECT_EQ(tip.substr(0, 2), u"аб");
  // A character outside the BMP is not cut in half at the end.
  const std::u16string cut = Program::TrayTip(std::string(126, 'x') + "\xF0\x9F\x98\x80");
  EXPECT_EQ(cut, std::u16string(126, u'x'));
}

TEST(Tray, BalloonSequence) {
  const std::string warn = "Velk Zintor — нет связи с сайтом";
  const std::string ok = "Velk Zintor — вошли как Ника, Zintor работает";
  std::optional<std::string> last;
  int shown = 0;
  for (const auto& text : {warn, warn}) shown += Program::TakeBalloon(text, last).has_value();
  EXPECT_EQ(shown, 1);

  last.reset();
  shown = 0;
  for (const auto& text : {warn, ok, warn}) shown += Program::TakeBalloon(text, last).has_value();
  EXPECT_EQ(shown, 3);

  last.reset();
  auto b = Program::TakeBalloon(ok, last);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->info, u"вошли как Ника, Zintor работает");
  EXPECT_EQ(b->title, u"Velk Zintor");
  EXPECT_TRUE(b->information);
  EXPECT_FALSE(last);
  EXPECT_FALSE(Program::TakeBalloon(std::nullopt, last));
  auto w = Program::TakeBalloon(warn, last);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->information);
  EXPECT_EQ(last, warn);
}

TEST(Tray, MenuForAccount) {
  using Program::MenuItem;
  auto out = Program::TrayMenuItems("Velk Zintor — запуск", "1.3.9", std::nullopt);
  std::vector<std::string> texts;
  for (const auto& i : out) texts.push_back(i.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Velk Zintor — запуск   ·   1.3.9",
                                              "Не вошли в аккаунт — без этого в матч не пустит", "",
                                              "Войти в аккаунт Velk Vuziv…", "Открыть окно Velk Zintor", "",
                                              "Найти игру", "Сайт Velk Vuziv"}));
  EXPECT_EQ(Program::TrayMenuDefault(std::nullopt), Program::kCmdLogin);
  EXPECT_EQ(Program::TrayMenuUrl(Program::kCmdProfile, "https://x", std::nullopt), "");

  Program::MenuAccount acc{"Ника", "76561198000000001"};
  auto in = Program::TrayMenuItems("t", "v", acc);
  texts.clear();
  std::vector<unsigned> commands;
  for (const auto& i : in) {
    texts.push_back(i.text);
    commands.push_back(i.command);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"t   ·   v", "Аккаунт: Ника", "", "Открыть окно Velk Zintor", "",
                                              "Найти игру", "Мой профиль", "Сайт Velk Vuziv"}));
  EXPECT_EQ(commands, (std::vector<unsigned>{0, 0, 0, 3, 0, 5, 6, 1}));
  EXPECT_EQ(in[0].kind, MenuItem::Grayed);
  EXPECT_EQ(in[2].kind, MenuItem::Separator);
  EXPECT_EQ(Program::TrayMenuDefault(acc), Program::kCmdWindow);
  EXPECT_EQ(Program::TrayMenuUrl(Program::kCmdProfile, "https://x", acc), "https://x/players/76561198000000001");
  EXPECT_EQ(Program::TrayMenuUrl(Program::kCmdQuick, "https://x", acc), "https://x/quick");
  EXPECT_EQ(Program::TrayMenuUrl(Program::kCmdSite, "https://x", acc), "https://x");
}
