// The self-install, the uninstall and the folder removal, with the client's
// executables started in this Wine prefix. The test process plays a running
// client where one is needed.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/install.h"
#include "base/install_dir.h"
#include "app/program_win.h"
#include "base/fs.h"
#include "base/text.h"
#include "support/test_support.h"
#include "support/win_process.h"

namespace {

std::string ClientDir() { return JoinPath(Program::InstallDirCandidates().localAppData, "VelkZintor"); }
std::string Installed() { return JoinPath(ClientDir(), "VelkZintor.exe"); }
std::string LogText() {
  std::string path = JoinPath(ClientDir(), "zintor.log");
  return FileExists(path) ? ReadFileBytes(path) : "";
}

std::optional<std::wstring> RegText(const wchar_t* key, const wchar_t* name) {
  wchar_t buf[2048];
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buf);
}
std::optional<DWORD> RegNumber(const wchar_t* key, const wchar_t* name) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}
bool KeyExists(const wchar_t* key) {
  Win32::Key k;
  return RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, k.Out()) == ERROR_SUCCESS;
}

// No client installed: no folder, no registry entries.
void ClearInstall() {
  RegDeleteTreeW(HKEY_CURRENT_USER, Program::kUninstallKey);
  Win32::Key run;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, Program::kRunKey, 0, KEY_SET_VALUE, run.Out()) == ERROR_SUCCESS)
    RegDeleteValueW(run.Get(), Program::kRunValue);
  std::error_code ec;
  std::filesystem::remove_all(U8Path(ClientDir()), ec);
}

// A copy of a build's executable in a download folder of its own.
std::string Download(const std::string& unixExe, const std::string& name) {
  std::string path = JoinPath(TempDir("download-" + name), "VelkZintor.exe");
  WriteFileBytes(path, ReadFileBytes(HostPath(unixExe)));
  return path;
}

// The Running mutex and the Show event, as a running client holds them.
struct RunningClient {
  Win32::Handle mutex{CreateMutexW(nullptr, TRUE, Program::kRunningName)};
  Win32::Handle show{CreateEventW(nullptr, FALSE, FALSE, Program::kShowName)};
};

void StopClient() {
  Program::SignalEvent(Program::kQuitName);
  WaitFor([] { return !ObjectExists(true, Program::kRunningName); }, 20000);
}

// The message box of the process, once it shows.
HWND WaitDialog(const Child& c, int ms) {
  HWND dlg = nullptr;
  WaitFor([&] { return (dlg = WindowOf(c, L"#32770")) && IsWindowVisible(dlg); }, ms);
  return dlg && IsWindowVisible(dlg) ? dlg : nullptr;
}

std::wstring WindowText(HWND h) {
  wchar_t buf[1024] = {};
  GetWindowTextW(h, buf, 1024);
  return buf;
}

// Caption and texts of the box's static controls.
std::vector<std::wstring> DialogTexts(HWND dlg) {
  std::vector<std::wstring> texts{WindowText(dlg)};
  EnumChildWindows(
      dlg,
      [](HWND h, LPARAM p) -> BOOL {
        wchar_t cls[16] = {};
        GetClassNameW(h, cls, 16);
        if (_wcsicmp(cls, L"Static") == 0 && GetWindowTextLengthW(h) > 0)
          reinterpret_cast<std::vector<std::wstring>*>(p)->push_back(WindowText(h));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Presses the box's button, as a click does.
void Press(HWND dlg, int id) {
  ASSERT_TRUE(GetDlgItem(dlg, id)) << "no button " << id;
  PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

// Names of the files in the folder, sorted.
std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(U8Path(dir)))
    names.push_back(PathText(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes of several pieces of the copy (it copies 64 KiB at a time).
std::string Bytes(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(seed + i % 251);
  return bytes;
}

// The file holds exactly these bytes (told apart by size and first
// difference, not by a dump of an executable).
testing::AssertionResult Holds(const std::string& path, const std::string& bytes) {
  const std::string got = ReadFileBytes(path);
  if (got == bytes) return testing::AssertionSuccess();
  const size_t at = size_t(std::mismatch(got.begin(), got.end(), bytes.begin(), bytes.end()).first - got.begin());
  return testing::AssertionFailure() << path << ": " << got.size() << " bytes, not " << bytes.size()
                                     << ", first difference at " << at;
}

// The error InstallFile throws; none when it succeeds.
std::optional<Error> InstallError(const std::string& source, const std::string& target,
                                  const Program::InstallSeams& seams) {
  try {
    Program::InstallFile(Widen(source), target, seams);
    return std::nullopt;
  } catch (const Error& e) {
    return e;
  }
}

}  // namespace

TEST(Install, AStartFromADownloadFolderInstallsAndStartsTheInstalledCopy) {
  ClearInstall();
  RunningClient running;  // the installed copy hands its "--show" over and ends
  ASSERT_TRUE(running.mutex && running.show);
  const std::string source = Download(VZ_EXE, "fresh");
  struct Case {
    const wchar_t* args;
    bool show;
  } cases[] = {{L"", true}, {L"--update --keep-window", true}, {L"--update", false}};
  for (const auto& c : cases) {
    ResetEvent(running.show.Get());
    Child installer = StartProgram(Widen(source), c.args);
    EXPECT_EQ(WaitExit(installer, 60000), 0) << Narrow(c.args);
    bool shown = WaitForSingleObject(running.show.Get(), c.show ? 30000 : 3000) == WAIT_OBJECT_0;
    EXPECT_EQ(shown, c.show) << Narrow(c.args);
  }

  const std::string bytes = ReadFileBytes(source);
  EXPECT_EQ(ReadFileBytes(Installed()), bytes);
  const std::wstring exe = Widen(Installed()), quoted = L"\"" + exe + L"\"";
  EXPECT_EQ(RegText(Program::kRunKey, L"Velk Zintor"), quoted);
  const wchar_t* key = Program::kUninstallKey;
  EXPECT_EQ(RegText(key, L"DisplayName"), L"Velk Zintor");
  EXPECT_EQ(RegText(key, L"DisplayVersion"), L"1.3.9");
  EXPECT_EQ(RegText(key, L"Publisher"), L"Velk Vuziv");
  EXPECT_EQ(RegText(key, L"DisplayIcon"), quoted + L",0");
  EXPECT_EQ(RegText(key, L"UninstallString"), quoted + L" --uninstall");
  EXPECT_EQ(RegText(key, L"InstallLocation"), Widen(ClientDir()));
  EXPECT_EQ(RegText(key, L"URLInfoAbout"), L"https://localhost:47443/zintor");
  EXPECT_EQ(RegNumber(key, L"NoModify"), 1u);
  EXPECT_EQ(RegNumber(key, L"NoRepair"), 1u);
  EXPECT_EQ(RegNumber(key, L"EstimatedSize"), DWORD(bytes.size() / 1024));
  EXPECT_EQ(LogText().find("установка"), std::string::npos) << LogText();
}

TEST(Install, AStartOverARunningClientStopsItAndReplacesTheFile) {
  ClearInstall();
  CreateDirs(ClientDir());
  WriteFileBytes(Installed(), ReadFileBytes(HostPath(VZ_EXE)));
  Child old = StartProgram(Widen(Installed()), L"");
  ASSERT_TRUE(WaitFor([] { return ObjectExists(false, Program::kQuitName); }, 30000));

  // An update without "--keep-window": the new copy starts in the tray only.
  const std::string source = Download(VZ_EXE_NEXT, "next");
  Child installer = StartProgram(Widen(source), L"--update");
  EXPECT_EQ(WaitExit(old, 30000), 0);
  EXPECT_EQ(WaitExit(installer, 60000), 0);
  EXPECT_EQ(ReadFileBytes(Installed()), ReadFileBytes(source));
  EXPECT_EQ(RegText(Program::kUninstallKey, L"DisplayVersion"), L"1.4.0");
  EXPECT_EQ(LogText().find("установка"), std::string::npos) << LogText();

  // The new copy runs as the client.
  EXPECT_TRUE(WaitFor([] { return ObjectExists(false, Program::kQuitName); }, 30000));
  StopClient();
  if (WaitExit(old, 0) == -1) TerminateProcess(old.process.Get(), 9);
}

TEST(Install, ALockedTargetIsRetriedThenTheClientRunsInPlace) {
  ClearInstall();
  CreateDirs(ClientDir());
  WriteFileBytes(Installed(), "in use");
  Win32::Handle lock(CreateFileW(Widen(Installed()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(lock);

  const std::string source = Download(VZ_EXE, "locked");
  const ULONGLONG began = GetTickCount64();
  Child installer = StartProgram(Widen(source), L"");
  // Twenty waits of 250 ms, then it runs where it is.
  ASSERT_TRUE(WaitFor([] { return ObjectExists(false, Program::kQuitName); }, 60000));
  EXPECT_GE(GetTickCount64() - began, 5000u);
  EXPECT_EQ(WaitExit(installer, 0), -1);
  const std::string log = LogText();
  // Refused, as the file is open.
  EXPECT_NE(log.find("установка: IoError: cannot replace " + Installed() + " (5)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("установка не удалась — Zintor работает на месте, без автозапуска\r\n"), std::string::npos);
  EXPECT_EQ(RegText(Program::kRunKey, L"Velk Zintor"), std::nullopt);
  EXPECT_FALSE(KeyExists(Program::kUninstallKey));

  Program::SignalEvent(Program::kQuitName);
  EXPECT_EQ(WaitExit(installer, 20000), 0);
  lock.Reset();
  EXPECT_EQ(ReadFileBytes(Installed()), "in use");
  // No temporary file beside it (the client that ran writes files of its own).
  for (const std::string& name : FileNames(ClientDir()))
    EXPECT_TRUE(name == "VelkZintor.exe" || name.rfind("VelkZintor.exe", 0) != 0) << name;
}

TEST(Install, TheInstalledFileIsReplacedWholeOrNotAtAll) {
  const std::string dir = TempDir("replace"), target = JoinPath(dir, "VelkZintor.exe");
  const std::string source = JoinPath(TempDir("replace-source"), "VelkZintor.exe");
  const std::string before = Bytes(150000, 'o'), after = Bytes(300000, 'n');
  WriteFileBytes(source, after);
  const std::vector<std::string> onlyTarget = {"VelkZintor.exe"};
  std::vector<int> waits;
  const Program::InstallSeams seams{nullptr, [&](int ms) { waits.push_back(ms); }};

  // A fresh install, then one over an older file.
  EXPECT_FALSE(InstallError(source, target, seams));
  EXPECT_TRUE(Holds(target, after));
  WriteFileBytes(target, before);
  EXPECT_FALSE(InstallError(source, target, seams));
  EXPECT_TRUE(Holds(target, after));
  EXPECT_EQ(FileNames(dir), onlyTarget);
  EXPECT_TRUE(waits.empty());

  // Held open, so that the rename is refused, until the retries run out.
  WriteFileBytes(target, before);
  Win32::Handle lock(CreateFileW(Widen(target).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(lock);
  std::optional<Error> error = InstallError(source, target, seams);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Type(), "IoError");
  EXPECT_EQ(error->Message(), "cannot replace " + target + " (5)");
  EXPECT_EQ(waits, std::vector<int>(20, 250));
  lock.Reset();
  EXPECT_TRUE(Holds(target, before));
  EXPECT_EQ(FileNames(dir), onlyTarget);

  // A copy that fails half way, at its third piece.
  int pieces = 0;
  const Program::InstallSeams diskFull{[&](void* file, std::string_view piece) -> unsigned long {
                                         if (++pieces == 3) return ERROR_DISK_FULL;
                                         DWORD written = 0;
                                         return WriteFile(file, piece.data(), DWORD(piece.size()), &written, nullptr)
                                                    ? 0
                                                    : GetLastError();
                                       },
                                       seams.wait};
  error = InstallError(source, target, diskFull);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Type(), "IoError");
  EXPECT_EQ(error->Message(), "cannot copy " + source + " to " + target + "." + std::to_string(GetCurrentProcessId()) +
                                  ".tmp (112)");
  EXPECT_EQ(pieces, 3);
  EXPECT_TRUE(Holds(target, before));
  EXPECT_EQ(FileNames(dir), onlyTarget);
}

TEST(Install, ARunningImageIsReplacedOnceItsProcessEnds) {
  const std::string dir = TempDir("replace-running"), target = JoinPath(dir, "VelkZintor.exe");
  const std::string source = JoinPath(TempDir("replace-running-source"), "VelkZintor.exe");
  const std::string image = ReadFileBytes(HelperExe("idle.exe"));
  WriteFileBytes(target, image);
  WriteFileBytes(source, Bytes(200000, 'n'));
  Child running = StartProgram(Widen(target), L"");

  // Refused while it runs, as the old copy's file is while it is ending.
  int waits = 0;
  std::optional<Error> error = InstallError(source, target, {nullptr, [&](int) { ++waits; }});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Type(), "IoError");
  EXPECT_EQ(error->Message(), "cannot replace " + target + " (5)");
  EXPECT_EQ(waits, 20);
  EXPECT_TRUE(Holds(target, image));
  EXPECT_EQ(FileNames(dir), std::vector<std::string>{"VelkZintor.exe"});

  // It ends during the waits: replaced.
  waits = 0;
  error = InstallError(source, target, {nullptr, [&](int ms) {
                                          if (++waits == 3) {
                                            TerminateProcess(running.process.Get(), 0);
                                            WaitExit(running, 10000);
                                          }
                                          if (waits >= 3) Sleep(DWORD(ms));
                                        }});
  EXPECT_FALSE(error) << error->Message();
  EXPECT_GE(waits, 3);
  EXPECT_TRUE(Holds(target, ReadFileBytes(source)));
  EXPECT_EQ(FileNames(dir), std::vector<std::string>{"VelkZintor.exe"});
  if (WaitExit(running, 0) == -1) TerminateProcess(running.process.Get(), 9);
}

TEST(Install, UninstallAsksAndOnYesRemovesEntriesThenTheFolder) {
  ClearInstall();
  {
    RunningClient running;
    Child installer = StartProgram(Widen(Download(VZ_EXE, "uninstall")), L"");
    ASSERT_EQ(WaitExit(installer, 60000), 0);
    ASSERT_EQ(WaitForSingleObject(running.show.Get(), 30000), WAIT_OBJECT_0);
  }
  ASSERT_TRUE(KeyExists(Program::kUninstallKey));
  const std::wstring question = Widen(Program::UninstallQuestion());

  // "No" changes nothing.
  Child no = StartProgram(Widen(Installed()), L"--uninstall");
  HWND ask = WaitDialog(no, 30000);
  ASSERT_TRUE(ask);
  std::vector<std::wstring> texts = DialogTexts(ask);
  EXPECT_EQ(texts[0], L"Velk Zintor");
  EXPECT_NE(std::find(texts.begin(), texts.end(), question), texts.end());
  EXPECT_TRUE(GetDlgItem(ask, IDYES) && GetDlgItem(ask, IDNO));
  Press(ask, IDNO);
  EXPECT_EQ(WaitExit(no, 20000), 0);
  EXPECT_TRUE(KeyExists(Program::kUninstallKey));
  EXPECT_TRUE(RegText(Program::kRunKey, L"Velk Zintor"));
  EXPECT_TRUE(FileExists(Installed()));

  // "Yes" with the client running: it ends, the entries go, then the folder.
  Child client = StartProgram(Widen(Installed()), L"");
  ASSERT_TRUE(WaitFor([] { return ObjectExists(false, Program::kQuitName); }, 30000));
  Child yes = StartProgram(Widen(Installed()), L"--uninstall");
  ask = WaitDialog(yes, 30000);
  ASSERT_TRUE(ask);
  Press(ask, IDYES);
  EXPECT_EQ(WaitExit(client, 20000), 0);
  HWND done = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (done = WaitDialog(yes, 0)) && done != ask; }, 20000));
  texts = DialogTexts(done);
  EXPECT_EQ(texts[0], L"Velk Zintor");
  EXPECT_NE(std::find(texts.begin(), texts.end(), Widen(Program::UninstallDone())), texts.end());
  EXPECT_FALSE(KeyExists(Program::kUninstallKey));
  EXPECT_EQ(RegText(Program::kRunKey, L"Velk Zintor"), std::nullopt);
  EXPECT_TRUE(KeyExists(Program::kRunKey));  // only the value goes
  EXPECT_TRUE(DirExists(ClientDir()));  // not while the message shows
  Sleep(3000);
  EXPECT_TRUE(DirExists(ClientDir()));
  Press(done, IDOK);
  EXPECT_EQ(WaitExit(yes, 20000), 0);
  const ULONGLONG ended = GetTickCount64();
  EXPECT_TRUE(DirExists(ClientDir()));  // about two seconds later
  EXPECT_TRUE(WaitFor([] { return !DirExists(ClientDir()); }, 20000));
  EXPECT_GE(GetTickCount64() - ended, 1000u);

  // Again with nothing left to remove: it still completes.
  Child again = StartProgram(Widen(Download(VZ_EXE, "uninstall-again")), L"--uninstall");
  ask = WaitDialog(again, 30000);
  ASSERT_TRUE(ask);
  Press(ask, IDYES);
  ASSERT_TRUE(WaitFor([&] { return (done = WaitDialog(again, 0)) && done != ask; }, 20000));
  EXPECT_EQ(DialogTexts(done)[0], L"Velk Zintor");
  Press(done, IDOK);
  EXPECT_EQ(WaitExit(again, 20000), 0);
}

TEST(Install, FolderRemovalTakesAnyFolderNameLiterally) {
  const std::string root = TempDir("removal");
  // A sibling that a name split at its blank or "&" would hit.
  const std::string sibling = JoinPath(root, "a b");
  CreateDirs(sibling);
  WriteFileBytes(JoinPath(sibling, "keep.txt"), "keep");
  // (Wine's cmd expands a defined variable inside a value again, so the name
  // refers to none.)
  const std::string target = JoinPath(root, "x) & (y ^^ b&c 100% %nope% !OS! (z)");
  CreateDirs(JoinPath(target, "ui"));
  WriteFileBytes(JoinPath(target, "zintor.log"), "log");
  WriteFileBytes(JoinPath(JoinPath(target, "ui"), "x.bin"), "x");

  Program::StartFolderRemoval(target);
  EXPECT_TRUE(WaitFor([&] { return !DirExists(target); }, 20000));
  EXPECT_TRUE(FileExists(JoinPath(sibling, "keep.txt")));
  EXPECT_TRUE(DirExists(root));
}
