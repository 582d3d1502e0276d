// The platform part of a file description: the Authenticode verdict, the
// version resource's texts and this user's well-known folders.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstdio>
#include <vector>

#include "base/text.h"
#include "site/artifacts.h"

namespace Artifacts {

namespace {

// Closes the verification state that WTD_STATEACTION_VERIFY leaves open.
class TrustState {
 public:
  TrustState(GUID action, WINTRUST_DATA& data) : action_(action), data_(data) {}
  TrustState(const TrustState&) = delete;
  TrustState& operator=(const TrustState&) = delete;
  ~TrustState() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }

 private:
  GUID action_;
  WINTRUST_DATA& data_;
};

// Embedded signature only, no network and no user interface.
bool IsSigned(const std::string& path) {
  std::wstring wide = Widen(path);
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = wide.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  TrustState close(action, data);
  return result == ERROR_SUCCESS;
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
  p.isSigned = IsSigned;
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
