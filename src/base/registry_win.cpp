#include "base/registry.h"

#include <cstring>

#include "base/text.h"
#include "base/win32.h"

namespace Registry {

Value Read(HKEY root, const wchar_t* path, const wchar_t* name) {
  Value v;
  Win32::Key key;
  LSTATUS rc = RegOpenKeyExW(root, path, 0, KEY_READ, key.Out());
  if (rc != ERROR_SUCCESS) {
    v.status = rc == ERROR_FILE_NOT_FOUND ? Value::NoKey : Value::Failed;
    return v;
  }
  v.opened = true;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    rc = RegQueryValueExW(key.Get(), name, nullptr, &v.type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) {
      v.status = Value::NoValue;
      return v;
    }
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return v;
    v.data.assign(size, 0);
    rc = RegQueryValueExW(key.Get(), name, nullptr, &v.type, v.data.data(), &size);
    if (rc == ERROR_MORE_DATA) continue;  // it grew in between
    if (rc == ERROR_FILE_NOT_FOUND) {
      v.status = Value::NoValue;
      return v;
    }
    if (rc != ERROR_SUCCESS) return v;
    v.data.resize(size);
    v.status = Value::Ok;
    return v;
  }
  return v;
}

std::optional<std::string> Text(const Value& v, bool expand) {
  if (v.status != Value::Ok || (v.type != REG_SZ && v.type != REG_EXPAND_SZ)) return std::nullopt;
  std::wstring text(v.data.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), v.data.data(), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (expand && v.type == REG_EXPAND_SZ) {
    DWORD n = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring expanded(n, L'\0');
    n = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), n);
    if (n == 0) return std::nullopt;
    expanded.resize(n - 1);
    text = expanded;
  }
  return Narrow(text);
}

std::optional<DWORD> Dword(const Value& v) {
  if (v.status != Value::Ok || v.type != REG_DWORD || v.data.size() != sizeof(DWORD)) return std::nullopt;
  DWORD value;
  std::memcpy(&value, v.data.data(), sizeof value);
  return value;
}

}  // namespace Registry
