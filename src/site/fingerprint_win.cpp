#include <windows.h>

#include <cstdio>
#include <vector>

#include "base/text.h"
#include "base/win32.h"
#include "site/fingerprint.h"

namespace {

// One machine fact followed by "|": a missing key or value gives an empty
// text; any other failure gives nothing at all.
void AppendValue(std::string& out, const wchar_t* keyPath, const wchar_t* name) {
  Win32::Key key;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, key.Out());
  if (rc == ERROR_FILE_NOT_FOUND) {
    out += "|";
    return;
  }
  if (rc != ERROR_SUCCESS) return;
  DWORD type = 0, size = 0;
  rc = RegQueryValueExW(key.Get(), name, nullptr, &type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) {
    out += "|";
    return;
  }
  if (rc != ERROR_SUCCESS) return;
  std::vector<BYTE> data(size + sizeof(wchar_t));
  rc = RegQueryValueExW(key.Get(), name, nullptr, &type, data.data(), &size);
  if (rc != ERROR_SUCCESS) return;
  std::string text;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::wstring w(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    while (!w.empty() && w.back() == L'\0') w.pop_back();
    text = Narrow(w);
  } else if (type == REG_DWORD && size >= sizeof(DWORD)) {
    text = std::to_string(*reinterpret_cast<const DWORD*>(data.data()));
  }
  out += text;
  out += "|";
}

}  // namespace

namespace Probe {

std::string FingerprintText(std::string_view volumeRoot) {
  std::string text;
  AppendValue(text, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid");
  AppendValue(text, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString");
  text += VolumeSerial(volumeRoot);
  return text;
}

std::string SystemRoot() {
  wchar_t dir[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n >= 3 && n <= MAX_PATH && dir[1] == L':' && dir[2] == L'\\') return Narrow(std::wstring_view(dir, 3));
  return "C:\\";
}

std::string VolumeSerial(std::string_view root) {
  DWORD serial = 0;
  if (!GetVolumeInformationW(Widen(root).c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) return {};
  char hex[9];
  snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(serial));
  return hex;
}

}  // namespace Probe
