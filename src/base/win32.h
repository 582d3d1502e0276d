#pragma once
// Small owners for Win32 resources, and Win32 helpers of every layer.
#include <windows.h>
#include <objbase.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/scoped.h"

namespace Win32 {

// Owners of Win32 resources, each a Scoped (base/scoped.h) with the
// function that releases it.
inline bool ValidHandle(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }
inline void CloseKernelHandle(HANDLE h) { CloseHandle(h); }
inline void CloseKey(HKEY k) { RegCloseKey(k); }
inline void DestroyMenuHandle(HMENU m) { DestroyMenu(m); }
inline void DeleteMemoryDc(HDC dc) { DeleteDC(dc); }
template <class T>
void FreeLocal(T* p) {
  LocalFree(p);
}
template <class T>
void FreeCoTask(T* p) {
  CoTaskMemFree(p);
}
template <class T>
void DeleteGdiObject(T h) {
  DeleteObject(h);
}

// A kernel handle (CloseHandle). Invalid is null or INVALID_HANDLE_VALUE.
using Handle = Scoped<HANDLE, CloseKernelHandle, ValidHandle>;
// An open registry key (RegCloseKey).
using Key = Scoped<HKEY, CloseKey>;
// Memory from LocalAlloc (LocalFree).
template <class T>
using LocalPtr = Scoped<T*, FreeLocal<T>>;
// Memory from CoTaskMemAlloc (CoTaskMemFree).
template <class T>
using CoTaskPtr = Scoped<T*, FreeCoTask<T>>;
// A menu (DestroyMenu).
using Menu = Scoped<HMENU, DestroyMenuHandle>;
// A GDI object: a bitmap, brush, pen, font or region (DeleteObject).
template <class T>
using GdiObject = Scoped<T, DeleteGdiObject<T>>;
// A memory device context (DeleteDC).
using MemoryDc = Scoped<HDC, DeleteMemoryDc>;

// The device context of a window or of the screen (GetDC, ReleaseDC).
class WindowDc {
 public:
  explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) ReleaseDC(hwnd_, dc_);
  }
  HDC Get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// An object selected into a device context; the one it replaced is selected
// again at the end. Declare it after the context and the object, so that it
// ends before them.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(dc && object ? SelectObject(dc, object) : nullptr) {}
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  ~Selection() {
    if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }
  explicit operator bool() const { return old_ && old_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A COM interface pointer: Release at the end, AddRef on copy.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // For functions that hand out a new reference.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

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
