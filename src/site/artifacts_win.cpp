// The platform part of a file description: the Authenticode verdicts (the
// embedded signature and the system's catalogs), the version resource's
// texts and this user's well-known folders.
#include <windows.h>
#include <bcrypt.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <softpub.h>
#include <wintrust.h>
#include <mscat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/win32.h"
#include "site/artifacts.h"
#include "site/catalogs.h"

namespace Artifacts {

namespace {

// WinVerifyTrust's Authenticode verdict on what `data` names (its union
// choice and member), with no network, no revocation check and no user
// interface; the state that the verification leaves open is closed again.
bool Verified(WINTRUST_DATA data) {
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
  LONG result = WinVerifyTrust(noWindow, &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(noWindow, &action, &data);
  return result == ERROR_SUCCESS;
}

bool EmbeddedSignature(const std::string& path) {
  std::wstring wide = Widen(path);
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = wide.c_str();
  WINTRUST_DATA data{};
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  return Verified(data);
}

[[noreturn]] void Fail(const char* call) {
  const DWORD error = GetLastError();
  throw CryptoError(std::string(call) + " (" + std::to_string(error) + ")");
}

// mingw-w64's import library lacks the two "2" functions (SHA-256 catalogs),
// so they are bound by name, once; older Windows versions have neither.
decltype(&CryptCATAdminAcquireContext2) AcquireContext2() {
  static const auto fn =
      Win32::Bind<decltype(&CryptCATAdminAcquireContext2)>(L"wintrust.dll", "CryptCATAdminAcquireContext2");
  return fn;
}
decltype(&CryptCATAdminCalcHashFromFileHandle2) CalcHash2() {
  static const auto fn = Win32::Bind<decltype(&CryptCATAdminCalcHashFromFileHandle2)>(
      L"wintrust.dll", "CryptCATAdminCalcHashFromFileHandle2");
  return fn;
}

HCATADMIN AcquireAdmin(CatalogHash kind) {
  GUID subsystem = DRIVER_ACTION_VERIFY;
  HCATADMIN admin = nullptr;
  if (kind == CatalogHash::kSha1) {
    if (!CryptCATAdminAcquireContext(&admin, &subsystem, 0)) Fail("CryptCATAdminAcquireContext");
  } else {
    const auto acquire2 = AcquireContext2();
    if (!acquire2) throw CryptoError("CryptCATAdminAcquireContext2 is missing");
    if (!acquire2(&admin, &subsystem, BCRYPT_SHA256_ALGORITHM, nullptr, 0))
      Fail("CryptCATAdminAcquireContext2");
  }
  if (!admin) throw CryptoError("the catalog administrator context is null");
  return admin;
}

// The file's hash of `kind`, read from its start (a flat hash reads from the
// file position, which an earlier hash leaves at the end).
std::string FileHash(CatalogHash kind, HCATADMIN admin, HANDLE file) {
  const char* call =
      kind == CatalogHash::kSha1 ? "CryptCATAdminCalcHashFromFileHandle" : "CryptCATAdminCalcHashFromFileHandle2";
  const auto calcHash2 = kind == CatalogHash::kSha256 ? CalcHash2() : nullptr;
  if (kind == CatalogHash::kSha256 && !calcHash2) throw CryptoError(std::string(call) + " is missing");
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) Fail("SetFilePointerEx");
  BYTE hash[64];
  DWORD size = sizeof hash;
  const BOOL ok = kind == CatalogHash::kSha1 ? CryptCATAdminCalcHashFromFileHandle(file, &size, hash, 0)
                                             : calcHash2(admin, file, &size, hash, 0);
  if (!ok) Fail(call);
  if (size == 0 || size > sizeof hash)
    throw CryptoError(std::string(call) + " gave " + std::to_string(size) + " bytes");
  return std::string(reinterpret_cast<const char*>(hash), size);
}

HCATINFO NextCatalog(HCATADMIN admin, const std::string& hash, HCATINFO previous) {
  std::vector<BYTE> bytes(hash.begin(), hash.end());
  HCATINFO handedOver = previous;  // released by the call
  return CryptCATAdminEnumCatalogFromHash(admin, bytes.data(), DWORD(bytes.size()), 0, &handedOver);
}

// WinVerifyTrust on the file as the member `tag` of `catalog`.
bool CatalogMember(HCATADMIN admin, HCATINFO catalog, HANDLE file, const std::wstring& path, const std::string& hash,
                   const std::string& tag) {
  CATALOG_INFO info{};
  info.cbStruct = sizeof info;
  if (!CryptCATCatalogInfoFromContext(catalog, &info, 0)) Fail("CryptCATCatalogInfoFromContext");
  std::wstring wideTag = Widen(tag);
  std::vector<BYTE> bytes(hash.begin(), hash.end());
  WINTRUST_CATALOG_INFO member{};
  member.cbStruct = sizeof member;
  member.pcwszCatalogFilePath = info.wszCatalogFile;
  member.pcwszMemberTag = wideTag.c_str();
  member.pcwszMemberFilePath = path.c_str();
  member.hMemberFile = file;
  member.pbCalculatedFileHash = bytes.data();
  member.cbCalculatedFileHash = DWORD(bytes.size());
  member.hCatAdmin = admin;
  WINTRUST_DATA data{};
  data.dwUnionChoice = WTD_CHOICE_CATALOG;
  data.pCatalog = &member;
  return Verified(data);
}

// The system's catalogs asked for the file at `path` (site/catalogs.h),
// through one handle of the file, closed in every case.
bool CatalogSignature(const std::string& path) {
  const std::wstring wide = Widen(path);
  Win32::Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) Fail("CreateFileW");
  const HANDLE handle = file.Get();
  CatalogCalls calls;
  calls.acquire = AcquireAdmin;
  calls.releaseAdmin = [](HCATADMIN admin) { CryptCATAdminReleaseContext(admin, 0); };
  calls.hash = [handle](CatalogHash kind, HCATADMIN admin) { return FileHash(kind, admin, handle); };
  calls.next = NextCatalog;
  calls.releaseCatalog = [](HCATADMIN admin, HCATINFO catalog) {
    CryptCATAdminReleaseCatalogContext(admin, catalog, 0);
  };
  calls.verify = [handle, &wide](HCATADMIN admin, HCATINFO catalog, const std::string& hash, const std::string& tag) {
    return CatalogMember(admin, catalog, handle, wide, hash, tag);
  };
  return CatalogSigned(calls);
}

VersionTexts ReadVersionTexts(const std::string& path) {
  VersionTexts out;
  std::wstring wide = Widen(path);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return out;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return out;

  // The resource's own languages first, then the usual ones.
  std::vector<std::pair<WORD, WORD>> languages;
  void* ptr = nullptr;
  UINT len = 0;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &ptr, &len) && ptr)
    for (UINT i = 0; i + 4 <= len; i += 4) {
      const WORD* w = reinterpret_cast<const WORD*>(static_cast<const unsigned char*>(ptr) + i);
      languages.emplace_back(w[0], w[1]);
    }
  languages.insert(languages.end(), {{0x0409, 1200}, {0x0409, 1252}, {0x0000, 1200}, {0x0419, 1251}});

  static const wchar_t* const kNames[] = {L"CompanyName", L"ProductName", L"FileDescription", L"OriginalFilename",
                                          L"FileVersion"};
  for (size_t k = 0; k < 5; ++k) {
    for (auto [lang, codePage] : languages) {
      wchar_t query[96];
      swprintf(query, 96, L"\\StringFileInfo\\%04x%04x\\%ls", lang, codePage, kNames[k]);
      if (!VerQueryValueW(block.data(), query, &ptr, &len) || !ptr || len == 0) continue;
      const wchar_t* text = static_cast<const wchar_t*>(ptr);
      size_t n = 0;
      while (n < len && text[n]) ++n;
      out[k] = Narrow(std::wstring_view(text, n));
      break;
    }
  }
  return out;
}

// Owns a path from SHGetKnownFolderPath (CoTaskMemFree).
class TaskText {
 public:
  TaskText() = default;
  TaskText(const TaskText&) = delete;
  TaskText& operator=(const TaskText&) = delete;
  ~TaskText() { CoTaskMemFree(p_); }
  PWSTR* Out() { return &p_; }
  PWSTR Get() const { return p_; }

 private:
  PWSTR p_ = nullptr;
};

void AddKnown(std::vector<Folder>& out, const char* placeholder, REFKNOWNFOLDERID id) {
  TaskText path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, path.Out())) && path.Get() && *path.Get())
    out.push_back({placeholder, Narrow(path.Get())});
}

}  // namespace

Platform SystemPlatform(std::vector<Folder> first) {
  Platform p;
  p.embeddedSignature = EmbeddedSignature;
  p.catalogSignature = CatalogSignature;
  p.versionTexts = ReadVersionTexts;
  p.folders = std::move(first);
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n > 0 && n <= MAX_PATH) p.folders.push_back({"%TEMP%", Narrow(std::wstring_view(temp, n))});
  AddKnown(p.folders, "%LOCALAPPDATA%", FOLDERID_LocalAppData);
  AddKnown(p.folders, "%APPDATA%", FOLDERID_RoamingAppData);
  AddKnown(p.folders, "%USERPROFILE%", FOLDERID_Profile);
  AddKnown(p.folders, "%WINDIR%", FOLDERID_Windows);
  AddKnown(p.folders, "%PROGRAMFILES(X86)%", FOLDERID_ProgramFilesX86);
  AddKnown(p.folders, "%PROGRAMFILES%", FOLDERID_ProgramFiles);
  AddKnown(p.folders, "%PROGRAMDATA%", FOLDERID_ProgramData);
  return p;
}

}  // namespace Artifacts
