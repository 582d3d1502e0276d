#pragma once
// One reader of registry values (Windows only). A read opens the key for
// reading, takes the value's type and bytes and closes the key; what went
// wrong is told apart, because callers treat a missing key or value
// differently from a failure.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace Registry {

struct Value {
  enum Status { Ok, NoKey, NoValue, Failed } status = Failed;
  bool opened = false;  // the key opened (NoValue, Ok, or a failed read)
  DWORD type = REG_NONE;
  std::vector<BYTE> data;

  bool Missing() const { return status == NoKey || status == NoValue; }
};

// Reads the value `name` of the key root\path.
Value Read(HKEY root, const wchar_t* path, const wchar_t* name);
// A REG_SZ or REG_EXPAND_SZ value as text, without its trailing NULs; with
// expand, a REG_EXPAND_SZ has its environment variables expanded. None for
// another type or a value that was not read.
std::optional<std::string> Text(const Value& v, bool expand);
// A REG_DWORD value; none for another type or size.
std::optional<DWORD> Dword(const Value& v);

}  // namespace Registry
