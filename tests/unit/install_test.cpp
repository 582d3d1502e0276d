// What the self-install writes and starts, how it replaces the installed
// file, and the command that removes the install folder after an uninstall.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/install.h"
#include "app/launch.h"
#include "base/error.h"
#include "base/text.h"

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

TEST(Install, TheTemporaryCopyReplacesTheFileOnceWrittenAndIsNeverLeftBehind) {
  constexpr unsigned long kSharing = 32, kLock = 33, kDiskFull = 112, kDenied = 5;
  struct Case {
    const char* name;
    unsigned long copy;                   // the copy's result
    std::vector<unsigned long> replaces;  // of the renames, the last repeated
    const char* type;                     // of the error thrown, or none
    std::string message;
    int renames;
  } cases[] = {
      {"replaced at once", 0, {0}, nullptr, "", 1},
      {"in use, then free", 0, {kSharing, kSharing, kLock, 0}, nullptr, "", 4},
      // The image of a client that is still ending.
      {"running, then ended", 0, {kDenied, kDenied, 0}, nullptr, "", 3},
      {"in use, then denied, then free", 0, {kSharing, kDenied, 0}, nullptr, "", 3},
      {"in use for good", 0, {kSharing}, "IoError", "cannot replace C:\\VZ\\VelkZintor.exe (32)", 21},
      {"running for good", 0, {kDenied}, "IoError", "cannot replace C:\\VZ\\VelkZintor.exe (5)", 21},
      {"folder not writable", kDenied, {0}, "UnauthorizedAccessError",
       "cannot copy C:\\Downloads\\VelkZintor.exe to C:\\VZ\\VelkZintor.exe.7.tmp (5)", 0},
      {"disk full half way", kDiskFull, {0}, "IoError",
       "cannot copy C:\\Downloads\\VelkZintor.exe to C:\\VZ\\VelkZintor.exe.7.tmp (112)", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    int renames = 0;
    std::vector<int> waits;
    Program::ReplaceSteps steps{
        "C:\\Downloads\\VelkZintor.exe",
        "C:\\VZ\\VelkZintor.exe.7.tmp",
        "C:\\VZ\\VelkZintor.exe",
        [&] {
          calls.push_back("copy");
          return c.copy;
        },
        [&] {
          calls.push_back("replace");
          return c.replaces[std::min<size_t>(size_t(renames++), c.replaces.size() - 1)];
        },
        [&] { calls.push_back("discard"); },
        [&](int ms) { waits.push_back(ms); },
    };
    try {
      Program::ReplaceThroughTemp(steps);
      EXPECT_EQ(c.type, nullptr) << c.name;
    } catch (const Error& e) {
      ASSERT_NE(c.type, nullptr) << c.name << ": " << e.what();
      EXPECT_EQ(e.Type(), c.type) << c.name;
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    EXPECT_EQ(renames, c.renames) << c.name;
    EXPECT_EQ(waits, std::vector<int>(size_t(std::max(c.renames - 1, 0)), 250)) << c.name;
    // The copy comes first and once; the temporary file is discarded after
    // any failure, as the last step.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "copy") << c.name;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "copy"), 1) << c.name;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "discard"), c.type ? 1 : 0) << c.name;
    if (c.type) {
      EXPECT_EQ(calls.back(), "discard") << c.name;
    }
  }
}

namespace {

// What cmd runs of its command line (the text after "/c"): the variables of
// its environment in %...% replaced once (an undefined one is kept), then,
// unless "/v:off" switches it off, those in !...!, as a registry setting can
// switch delayed expansion on. Names ignore case; `env` has them in lower case.
std::string CommandCmdRuns(const std::string& commandLine, const std::map<std::string, std::string>& env) {
  const size_t at = commandLine.find(" /c ");
  if (at == std::string::npos) return "(no /c)";
  const std::string switches = commandLine.substr(0, at);
  auto expand = [&](const std::string& text, char mark) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
      const size_t end = text[i] == mark ? text.find(mark, i + 1) : std::string::npos;
      const auto var =
          end == std::string::npos ? env.end() : env.find(ToLowerAscii(text.substr(i + 1, end - i - 1)));
      if (var == env.end()) {
        out += text[i++];
      } else {
        out += var->second;
        i = end + 1;
      }
    }
    return out;
  };
  std::string command = expand(commandLine.substr(at + 4), '%');
  if (switches.find(" /v:off") == std::string::npos) command = expand(command, '!');
  return command;
}

}  // namespace

TEST(Install, FolderRemovalKeepsTheFolderNameOutOfTheCommand) {
  // Names cmd would otherwise read as syntax: a command separator, its escape
  // character, variable references, groups, blanks, delayed expansion.
  for (std::string dir : {std::string("C:\\Users\\Игрок\\AppData\\Local\\VelkZintor"),
                          std::string("C:\\Users\\a b&c^d\\AppData\\Local\\VelkZintor"),
                          std::string("C:\\Users\\%PATH%\\50%&(x)\\VelkZintor"),
                          std::string("C:\\Users\\100%\\%os%%\\VelkZintor"),
                          std::string("C:\\Users\\x) & del /q C:\\*.* & (\\VelkZintor"),
                          std::string("C:\\Users\\!OS!^^&&||<>\\VelkZintor")}) {
    Program::ShellRemoval r = Program::UninstallRemoval(dir, "C:\\Windows\\System32");
    EXPECT_EQ(r.application, "C:\\Windows\\System32\\cmd.exe");
    EXPECT_EQ(r.workingFolder, "C:\\Windows\\System32");
    EXPECT_EQ(r.commandLine.rfind("\"C:\\Windows\\System32\\cmd.exe\" ", 0), 0u) << r.commandLine;
    // cmd inherits the variable; the rest of its environment as a player's.
    const std::map<std::string, std::string> env = {
        {ToLowerAscii(r.variable), r.folder}, {"path", "C:\\Windows\\system32;C:\\Windows"}, {"os", "Windows_NT"}};
    EXPECT_EQ(CommandCmdRuns(r.commandLine, env), "ping 127.0.0.1 -n 3 >nul & rmdir /s /q \"" + dir + "\"") << dir;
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
