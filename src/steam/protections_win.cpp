#include <windows.h>

#include <optional>

#include "base/registry.h"
#include "base/win32.h"
#include "steam/features.h"

namespace Probe {

namespace {
using NtQuerySystemInformationFn = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kSystemCodeIntegrityInformation = 103;
constexpr ULONG kSystemDmaGuardPolicyInformation = 202;

// TBS (tbs.dll) declarations.
using TbsResult = UINT32;
constexpr TbsResult kTbsSuccess = 0;
constexpr UINT32 kTbsContextVersionTwo = 2;
constexpr UINT32 kTbsIncludeTpm20 = 0x4;
struct TpmDeviceInfo {
  UINT32 structVersion;
  UINT32 tpmVersion;
  UINT32 tpmInterfaceType;
  UINT32 tpmImpRevision;
};
struct TbsContextParams2 {
  UINT32 version;
  UINT32 flags;  // requestRaw, includeTpm12, includeTpm20 bits
};
using TbsiGetDeviceInfoFn = TbsResult(WINAPI*)(UINT32 size, void* info);
using TbsiContextCreateFn = TbsResult(WINAPI*)(const TbsContextParams2* params, void** context);
using TbsipContextCloseFn = TbsResult(WINAPI*)(void* context);

NtQuerySystemInformationFn QuerySystem() {
  static const auto fn = Win32::Bind<NtQuerySystemInformationFn>(L"ntdll.dll", "NtQuerySystemInformation");
  return fn;
}

// The code-integrity options, or none when the system does not tell.
std::optional<ULONG> CodeIntegrityOptions() {
  auto query = QuerySystem();
  if (!query) return std::nullopt;
  struct {
    ULONG length;
    ULONG options;
  } info{sizeof info, 0};
  ULONG returned = 0;
  if (query(kSystemCodeIntegrityInformation, &info, sizeof info, &returned) != 0) return std::nullopt;
  return info.options;
}

bool ReadDword(HKEY root, const wchar_t* path, const wchar_t* name, DWORD& value) {
  std::optional<DWORD> v = Registry::Dword(Registry::Read(root, path, name));
  if (v) value = *v;
  return v.has_value();
}
}  // namespace

bool SecureBootEnabled() {
  BYTE state = 0;
  DWORD n = GetFirmwareEnvironmentVariableW(L"SecureBoot", L"{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}", &state,
                                            sizeof state);
  // A legacy BIOS boot has no firmware variables at all.
  if (auto known = SecureBootFromFirmware(n, state, n == sizeof state ? 0 : GetLastError())) return *known;
  // Reading them needs a privilege that a normal user lacks; Windows keeps
  // the state where every user can read it.
  DWORD enabled = 0;
  return ReadDword(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State",
                   L"UEFISecureBootEnabled", enabled) &&
         enabled == 1;
}

bool TpmReady() {
  static const auto getInfo = Win32::Bind<TbsiGetDeviceInfoFn>(L"tbs.dll", "Tbsi_GetDeviceInfo");
  static const auto create = Win32::Bind<TbsiContextCreateFn>(L"tbs.dll", "Tbsi_Context_Create");
  static const auto close = Win32::Bind<TbsipContextCloseFn>(L"tbs.dll", "Tbsip_Context_Close");
  if (!getInfo || !create || !close) return false;
  TpmDeviceInfo info{};
  const TbsResult result = getInfo(sizeof info, &info);
  if (!TpmIs20(result, info.tpmVersion)) return false;
  TbsContextParams2 params{kTbsContextVersionTwo, kTbsIncludeTpm20};
  void* context = nullptr;
  if (create(&params, &context) != kTbsSuccess) return false;
  close(context);
  return true;
}

bool MemoryIntegrityRunning() {
  auto options = CodeIntegrityOptions();
  return options && MemoryIntegrityFromOptions(*options);
}

bool DmaProtectionOn() {
  auto query = QuerySystem();
  if (!query) return false;
  ULONG policy = 0;  // its first byte: kernel DMA protection enabled
  ULONG returned = 0;
  if (query(kSystemDmaGuardPolicyInformation, &policy, sizeof policy, &returned) != 0) return false;
  return DmaProtectionFromPolicy(policy);
}

CodeIntegrity CodeIntegrityFlags() {
  auto options = CodeIntegrityOptions();
  return options ? CodeIntegrityFromOptions(*options) : CodeIntegrity{};
}

}  // namespace Probe
