#pragma once
// Small owners for Win32 resources, and Win32 helpers of every layer.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace Win32 {

// Owns a kernel handle (CloseHandle). Invalid is null or INVALID_HANDLE_VALUE.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) { Reset(); h_ = std::exchange(o.h_, nullptr); }
    return *this;
  }
  ~Handle() { Reset(); }
  HANDLE Get() const { return h_; }
  explicit operator bool() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
  HANDLE Release() { return std::exchange(h_, nullptr); }
  void Reset(HANDLE h = nullptr) {
    if (*this) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// Owns an open registry key (RegCloseKey).
class Key {
 public:
  Key() = default;
  Key(Key&& o) noexcept : k_(std::exchange(o.k_, nullptr)) {}
  Key& operator=(Key&& o) noexcept {
    if (this != &o) { Reset(); k_ = std::exchange(o.k_, nullptr); }
    return *this;
  }
  ~Key() { Reset(); }
  HKEY Get() const { return k_; }
  HKEY* Out() { Reset(); return &k_; }
  explicit operator bool() const { return k_ != nullptr; }
  void Reset() {
    if (k_) RegCloseKey(k_);
    k_ = nullptr;
  }

 private:
  HKEY k_ = nullptr;
};

// Owns memory from LocalAlloc (LocalFree).
template <class T>
class LocalPtr {
 public:
  LocalPtr() = default;
  LocalPtr(const LocalPtr&) = delete;
  LocalPtr& operator=(const LocalPtr&) = delete;
  ~LocalPtr() { if (p_) LocalFree(p_); }
  T* Get() const { return p_; }
  T** Out() { return &p_; }

 private:
  T* p_ = nullptr;
};

// An export bound by name, so that a missing one fails only its feature:
// null when the module or the export is not there.
template <class Fn>
Fn Bind(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  if (!m) m = LoadLibraryW(module);
  if (!m) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// Protects (protect true) or unprotects data with DPAPI for the current
// user. Data that this user cannot unprotect (another account's, damaged)
// throws FormatError; any other failure CryptoError.
std::string Dpapi(std::string_view data, bool protect);

// Copies text into a fixed UTF-16 buffer: at most capacity - 1 units, then NUL.
void CopyToBuffer(wchar_t* buffer, size_t capacity, std::wstring_view text);

// Full path of the running executable, or empty.
std::wstring ModulePath();

}  // namespace Win32
