#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>

#include "app/diag.h"
#include "app/program.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/processes.h"
#include "base/text.h"
#include "base/win32.h"
#include "steam/features.h"
#include "steam/game.h"
#include "steam/steam.h"
#include "support/test_support.h"

namespace {
// A tick far beyond every tick stored by earlier tests, so caches are stale.
int64_t FreshTick() {
  static int64_t base = 2000000000000;
  return base += 1000000000;
}

std::string IdleHelperExe() { return HelperExe("idle.exe"); }

// The idle helper copied to `dir` under `fileName` and started from there.
class FakeProcess {
 public:
  FakeProcess(const std::string& dir, const std::string& fileName) : path_(JoinPath(dir, fileName)) {
    EXPECT_TRUE(CopyFileW(Widen(IdleHelperExe()).c_str(), Widen(path_).c_str(), FALSE)) << path_;
    std::wstring cmd = L"\"" + Widen(path_) + L"\" -steam";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    EXPECT_TRUE(CreateProcessW(Widen(path_).c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &si, &pi_))
        << path_;
    if (pi_.hThread) CloseHandle(pi_.hThread);
  }
  ~FakeProcess() { Stop(); }
  void Stop() {
    if (!pi_.hProcess) return;
    TerminateProcess(pi_.hProcess, 0);
    WaitForSingleObject(pi_.hProcess, 10000);
    CloseHandle(pi_.hProcess);
    pi_.hProcess = nullptr;
  }
  uint32_t Pid() const { return pi_.dwProcessId; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  PROCESS_INFORMATION pi_{};
};

void SetDword(HKEY root, const wchar_t* path, const wchar_t* name, DWORD value) {
  ASSERT_EQ(RegSetKeyValueW(root, path, name, REG_DWORD, &value, sizeof value), ERROR_SUCCESS);
}
void SetText(HKEY root, const wchar_t* path, const wchar_t* name, const std::string& value) {
  std::wstring w = Widen(value);
  ASSERT_EQ(RegSetKeyValueW(root, path, name, REG_SZ, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}
void WriteSteamFile(const std::string& steamDir, const char* sub, const char* name, const std::string& text) {
  CreateDirs(JoinPath(steamDir, sub));
  WriteFileBytes(JoinPath(JoinPath(steamDir, sub), name), text);
}
std::string LocalStampNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm = *std::localtime(&now);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

const wchar_t kActiveProcess[] = L"Software\\Valve\\Steam\\ActiveProcess";

struct SteamWin : ::testing::Test {
  std::string dir;
  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Valve");
    dir = TempDir(std::string("steam-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Clock::SetFake(FreshTick());
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Valve");
    Clock::UseReal();
  }
};
}  // namespace

TEST_F(SteamWin, NoSteamProcess) {
  EXPECT_EQ(Probe::SteamId(), std::nullopt);
  EXPECT_EQ(Probe::SteamReason(), "нет steam.exe");
}

TEST_F(SteamWin, ActiveUserFromRegistry) {
  FakeProcess steam(dir, "steam.exe");
  struct Case {
    DWORD value;
    const char* id;
  } cases[] = {{22202, "76561197960287930"}, {0xFFFFFFFF, "76561202255233023"}};
  for (const auto& c : cases) {
    SetDword(HKEY_CURRENT_USER, kActiveProcess, L"ActiveUser", c.value);
    Clock::Advance(10000);
    EXPECT_EQ(Probe::SteamId(), c.id);
    EXPECT_EQ(Probe::SteamReason(), "реестр");
  }
}

TEST_F(SteamWin, NobodySignedIn) {
  FakeProcess steam(dir, "steam.exe");
  SetDword(HKEY_CURRENT_USER, kActiveProcess, L"ActiveUser", 0);
  WriteSteamFile(dir, "logs", "connection_log.txt", ReadFileBytes(TestData("steam/connection_log_off.txt")));
  WriteSteamFile(dir, "config", "loginusers.vdf",
                 "\"users\"\n{\n\t\"76561197960287930\"\n\t{\n\t\t\"MostRecent\"\t\t\"0\"\n"
                 "\t\t\"Timestamp\"\t\t\"1000000000\"\n\t}\n}\n");
  EXPECT_EQ(Probe::SteamId(), std::nullopt);
  EXPECT_EQ(Probe::SteamReason(), "steam.exe 1 (свой 1): реестр: 0, журнал: нет входа, loginusers: нет");
}

TEST_F(SteamWin, ConnectionLogThenLoginUsers) {
  FakeProcess steam(dir, "steam.exe");
  // No registry value: the log's fresh sign-in answers.
  std::string line = LocalStampNow();
  line.insert(0, 1, '[').append("] [Logged On,2,0] [U:1:22202] [155.133.248.39:27020]\r\n");
  WriteSteamFile(dir, "logs", "connection_log.txt", line);
  EXPECT_EQ(Probe::SteamId(), "76561197960287930");
  EXPECT_EQ(Probe::SteamReason(), "журнал Steam");

  // A sign-in logged long before Steam started does not count; the account list does.
  WriteSteamFile(dir, "logs", "connection_log.txt",
                 "[2001-01-01 00:00:00] [Logged On,2,0] [U:1:22202] [155.133.248.39:27020]\r\n");
  WriteSteamFile(dir, "config", "loginusers.vdf", ReadFileBytes(TestData("steam/loginusers_mostrecent_no_ts.vdf")));
  Clock::Advance(2000);
  EXPECT_EQ(Probe::SteamId(), "76561197960287961");
  EXPECT_EQ(Probe::SteamReason(), "loginusers");
}

TEST_F(SteamWin, NoRegistryNoFiles) {
  FakeProcess steam(dir, "steam.exe");
  EXPECT_EQ(Probe::SteamId(), std::nullopt);
  EXPECT_EQ(Probe::SteamReason(), "steam.exe 1 (свой 1): реестр: нет, журнал: нет входа, loginusers: нет");
}

TEST_F(SteamWin, UnreadableLogIsNamedByErrorType) {
  FakeProcess steam(dir, "steam.exe");
  WriteSteamFile(dir, "logs", "connection_log.txt", ReadFileBytes(TestData("steam/connection_log_on.txt")));
  // Held open elsewhere without any sharing: it cannot be read.
  Win32::Handle held(CreateFileW(Widen(JoinPath(JoinPath(dir, "logs"), "connection_log.txt")).c_str(), GENERIC_READ, 0,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  EXPECT_EQ(Probe::SteamId(), std::nullopt);
  EXPECT_EQ(Probe::SteamReason(), "steam.exe 1 (свой 1): реестр: нет, журнал: IoError, loginusers: нет");
}

TEST_F(SteamWin, ALogThatIsAFolderCountsAsMissing) {
  FakeProcess steam(dir, "steam.exe");
  CreateDirs(JoinPath(JoinPath(dir, "logs"), "connection_log.txt"));
  CreateDirs(JoinPath(JoinPath(dir, "config"), "loginusers.vdf"));
  EXPECT_EQ(Probe::SteamId(), std::nullopt);
  EXPECT_EQ(Probe::SteamReason(), "steam.exe 1 (свой 1): реестр: нет, журнал: нет входа, loginusers: нет");
}

TEST_F(SteamWin, EverySteamFolderIsAsked) {
  std::string second = TempDir("steam-second-folder");
  FakeProcess a(dir, "steam.exe");
  FakeProcess b(second, "Steam.exe");
  EXPECT_EQ(Probe::SteamId(), std::nullopt);
  EXPECT_EQ(Probe::SteamReason(),
            "steam.exe 2 (свой 2): реестр: нет, журнал: нет входа, журнал: нет входа, loginusers: нет, loginusers: нет");
  WriteSteamFile(second, "config", "loginusers.vdf", ReadFileBytes(TestData("steam/loginusers_mostrecent_no_ts.vdf")));
  Clock::Advance(2000);
  EXPECT_EQ(Probe::SteamId(), "76561197960287961");
  EXPECT_EQ(Probe::SteamReason(), "loginusers");
}

TEST_F(SteamWin, CachedForTwoSeconds) {
  auto steam = std::make_unique<FakeProcess>(dir, "steam.exe");
  SetDword(HKEY_CURRENT_USER, kActiveProcess, L"ActiveUser", 22202);
  EXPECT_EQ(Probe::SteamId(), "76561197960287930");
  steam.reset();
  Clock::Advance(1999);
  EXPECT_EQ(Probe::SteamId(), "76561197960287930");  // not looked up again
  EXPECT_EQ(Probe::SteamReason(), "реестр");
  Clock::Advance(1);
  EXPECT_EQ(Probe::SteamId(), std::nullopt);
  EXPECT_EQ(Probe::SteamReason(), "нет steam.exe");
}

TEST_F(SteamWin, OwnProcessAndPaths) {
  FakeProcess steam(dir, "steam.exe");
  EXPECT_TRUE(Probe::IsOwnProcess(steam.Pid()));
  EXPECT_FALSE(Probe::IsOwnProcess(0xFFFFFFF0u));
  auto sid = Probe::ProcessOwnerSid(GetCurrentProcess());
  ASSERT_TRUE(sid);
  EXPECT_EQ(sid->rfind("S-1-", 0), 0u) << *sid;

  auto path = GameFiles::ProcessPath(steam.Pid());
  ASSERT_TRUE(path);
  EXPECT_TRUE(EqualsIgnoreAsciiCase(*path, steam.Path())) << *path;
  EXPECT_EQ(GameFiles::ProcessPath(0xFFFFFFF0u), std::nullopt);

  auto list = Probe::SteamProcesses();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(EqualsIgnoreAsciiCase(list[0].Folder, dir)) << list[0].Folder;
  EXPECT_TRUE(list[0].Own);
  EXPECT_NEAR(static_cast<double>(list[0].StartTime), static_cast<double>(std::time(nullptr)), 60);
}

TEST_F(SteamWin, InstallExeFromMachineKey) {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Valve");
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Valve");
  EXPECT_EQ(Probe::SteamInstallExe(), std::nullopt);
  SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Valve\\Steam", L"InstallPath", "C:\\Steam");
  EXPECT_EQ(Probe::SteamInstallExe(), "C:\\Steam\\steam.exe");
  SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Valve\\Steam", L"InstallPath", "D:\\Games\\Steam");
  EXPECT_EQ(Probe::SteamInstallExe(), "D:\\Games\\Steam\\steam.exe");
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Valve");
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Valve");
}

TEST_F(SteamWin, SteamPathAndPersonaName) {
  EXPECT_EQ(Probe::SteamPath(), std::nullopt);
  SetText(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath", ReplaceAll(dir, "\\", "/"));
  EXPECT_EQ(Probe::SteamPath(), dir);
  WriteSteamFile(dir, "config", "loginusers.vdf", ReadFileBytes(TestData("steam/loginusers_two.vdf")));
  EXPECT_EQ(Probe::PersonaName("76561197960287930"), "Альфа");

  // A missing id stays missing for the run, even once the file has it.
  EXPECT_EQ(Probe::PersonaName("76561197960287999"), std::nullopt);
  WriteSteamFile(dir, "config", "loginusers.vdf",
                 "\"users\" { \"76561197960287999\" { \"PersonaName\" \"late\" } }");
  EXPECT_EQ(Probe::PersonaName("76561197960287999"), std::nullopt);

  SetText(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath", JoinPath(dir, "missing"));
  EXPECT_EQ(Probe::SteamPath(), std::nullopt);
}

TEST_F(SteamWin, SteamTestWritesItsFile) {
  Program::UseDir(JoinPath(dir, "install"));
  FakeProcess steam(dir, "steam.exe");
  SetDword(HKEY_CURRENT_USER, kActiveProcess, L"ActiveUser", 22202);
  EXPECT_EQ(Program::RunSteamTest(), 0);
  EXPECT_EQ(ReadFileBytes(JoinPath(Program::Dir(), "steam-test.txt")), "76561197960287930 | реестр");

  steam.Stop();
  Clock::Advance(2000);
  EXPECT_EQ(Program::RunSteamTest(), 0);
  EXPECT_EQ(ReadFileBytes(JoinPath(Program::Dir(), "steam-test.txt")), "нет | нет steam.exe");
}

TEST_F(SteamWin, GameProcess) {
  EXPECT_EQ(Checks::FindGameNow(), std::nullopt);
  EXPECT_EQ(Checks::FindGame(), std::nullopt);
  {
    // Upper-case image name; its command line cannot be read under Wine,
    // which also makes it the game.
    FakeProcess game(dir, "CS2.EXE");
    EXPECT_EQ(Checks::ReadCommandLine(game.Pid()), std::nullopt);
    EXPECT_EQ(Checks::FindGameNow(), game.Pid());
    Clock::Advance(2000);
    EXPECT_EQ(Checks::FindGame(), game.Pid());
    game.Stop();
    Clock::Advance(1999);
    EXPECT_EQ(Checks::FindGame(), game.Pid());  // cached
    Clock::Advance(1);
    EXPECT_EQ(Checks::FindGame(), std::nullopt);
  }
}

TEST(ProtectionsWin, ProbesAnswerWithoutErrors) {
  // Wine has no TPM, firmware variables, HVCI or DMA guard.
  EXPECT_FALSE(Probe::SecureBootEnabled());
  EXPECT_FALSE(Probe::TpmReady());
  EXPECT_FALSE(Probe::MemoryIntegrityRunning());
  EXPECT_FALSE(Probe::DmaProtectionOn());
  auto ci = Probe::CodeIntegrityFlags();
  EXPECT_TRUE(ci.enabled);
  EXPECT_FALSE(ci.testSigning);
  EXPECT_FALSE(ci.kernelDebug);

  Clock::SetFake(FreshTick());
  auto list = Probe::Features();
  Clock::UseReal();
  ASSERT_EQ(list.size(), 4u);
  for (const auto& f : list) EXPECT_FALSE(f.ok) << *f.key;
}
