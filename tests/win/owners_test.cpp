#include <windows.h>

#include <gtest/gtest.h>

#include "base/win32.h"

namespace {

TEST(Owners, KernelHandleMenuAndGdiObjectAreReleasedAtTheEnd) {
  HANDLE event;
  HMENU menu;
  HBRUSH brush;
  {
    Win32::Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Win32::Menu m(CreatePopupMenu());
    Win32::GdiObject<HBRUSH> b(CreateSolidBrush(RGB(1, 2, 3)));
    ASSERT_TRUE(e && m && b);
    event = e.Get();
    menu = m.Get();
    brush = b.Get();
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(event, &flags));
    EXPECT_TRUE(IsMenu(menu));
    EXPECT_EQ(GetObjectType(brush), DWORD(OBJ_BRUSH));
  }
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(event, &flags));
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_EQ(GetObjectType(brush), 0u);
  EXPECT_FALSE(Win32::Handle(INVALID_HANDLE_VALUE));  // never closed
}

TEST(Owners, ASelectionPutsTheOldObjectBackBeforeItsBitmapGoes) {
  Win32::WindowDc screen(nullptr);
  ASSERT_TRUE(screen);
  Win32::MemoryDc dc(CreateCompatibleDC(screen.Get()));
  ASSERT_TRUE(dc);
  HGDIOBJ original = GetCurrentObject(dc.Get(), OBJ_BITMAP);
  HBITMAP bitmap;
  {
    Win32::GdiObject<HBITMAP> b(CreateCompatibleBitmap(screen.Get(), 4, 4));
    bitmap = b.Get();
    Win32::Selection selected(dc.Get(), b.Get());
    EXPECT_TRUE(selected);
    EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), HGDIOBJ(bitmap));
  }
  EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), original);
  EXPECT_EQ(GetObjectType(bitmap), 0u);  // deselected first, so it could be deleted
}

// Counts its references.
struct Counted : IUnknown {
  LONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(Owners, ComPointerKeepsTheReferenceCount) {
  Counted object;
  {
    Win32::ComPtr<Counted> a;
    *a.Out() = &object;  // takes the first reference
    Win32::ComPtr<Counted> b = a;
    EXPECT_EQ(object.refs, 2);
    Win32::ComPtr<Counted> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(object.refs, 2);
    c.Reset();
    EXPECT_EQ(object.refs, 1);
  }
  EXPECT_EQ(object.refs, 0);
}

}  // namespace
