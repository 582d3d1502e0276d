#pragma once
// Which Steam account is signed in on this PC, and its persona name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Probe {

// SteamID64 of the signed-in account in decimal, at most 2000 ms old.
std::optional<std::string> SteamId();
// Why the last detection found what it found ("реестр", "нет steam.exe", ...).
std::string SteamReason();
// Persona name of that account in "loginusers.vdf"; cached per id.
std::optional<std::string> PersonaName(const std::string& id);
// The current user's Steam folder, with "/" turned into "\".
std::optional<std::string> SteamPath();

// One running Steam process.
struct SteamProcess {
  std::string Folder;     // folder of its executable
  int64_t StartTime = 0;  // Unix seconds; 0 when unreadable
  bool Own = false;       // runs under the client's Windows user
};

// One detection, without the cache; sets SteamReason.
std::optional<std::string> DetectSteamId();
std::vector<SteamProcess> SteamProcesses();
bool IsOwnProcess(uint32_t pid);
// String SID of the user owning the process (a HANDLE); none when unknown.
std::optional<std::string> ProcessOwnerSid(void* process);
// Steam's installed "steam.exe" from HKLM; none when not recorded.
std::optional<std::string> SteamInstallExe();

// The "ActiveUser" value under HKCU\Software\Valve\Steam\ActiveProcess.
struct ActiveUser {
  enum Kind { Missing, NotAnAccount, Account, Failed } kind = Missing;
  uint32_t value = 0;  // for Account
};
ActiveUser ReadActiveUser();

// Parsers over file text. notBefore is in Unix seconds; 0 skips the time test.
// The account of the last log event when it is a sign-in.
std::optional<std::string> SteamIdFromLog(std::string_view text, int64_t notBefore);
// The most recent account of "loginusers.vdf".
std::optional<std::string> SteamIdFromLoginUsers(std::string_view text, int64_t notBefore);
// The persona name of `id` in "loginusers.vdf" text.
std::optional<std::string> PersonaNameIn(std::string_view text, std::string_view id);

// Steam's files in a Steam folder; none when missing, Error when unreadable.
// The connection log's last 256 KiB, decoded as UTF-8.
std::optional<std::string> ReadConnectionLog(const std::string& folder);
std::optional<std::string> ReadLoginUsers(const std::string& folder);

// 76561197960265728 + account, in decimal.
std::string SteamId64(uint32_t account);
// "yyyy-MM-dd HH:mm:ss" as a local time of this PC, in Unix seconds; none
// when it is not a valid date and time.
std::optional<int64_t> LocalStampToUnix(std::string_view stamp);

}  // namespace Probe
