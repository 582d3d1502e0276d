#include <windows.h>

#include <cstdio>
#include <vector>

#include "base/registry.h"
#include "base/text.h"
#include "site/fingerprint.h"

namespace {

// One machine fact followed by "|": a missing key or value gives an empty
// text; any other failure gives nothing at all.
void AppendValue(std::string& out, const wchar_t* keyPath, const wchar_t* name) {
  Registry::Value v = Registry::Read(HKEY_LOCAL_MACHINE, keyPath, name);
  if (v.status == Registry::Value::Failed) return;
  if (auto text = Registry::Text(v, false)) out += *text;
  else if (auto number = Registry::Dword(v)) out += std::to_string(*number);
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
