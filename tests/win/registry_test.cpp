#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/registry.h"
#include "base/win32.h"

namespace {

constexpr wchar_t kPath[] = L"Software\\VelkZintorTest\\Registry";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_WRITE, nullptr, key.Out(), nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    key.Reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
  }
  void Put(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
  void PutText(const wchar_t* name, DWORD type, const std::wstring& text) {
    Put(name, type, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
  }
  Win32::Key key;
};

TEST_F(RegistryTest, TextNumberAndWhatIsMissing) {
  PutText(L"Text", REG_SZ, L"Стим");
  PutText(L"Expand", REG_EXPAND_SZ, L"%SystemRoot%\\x");
  DWORD number = 76543;
  Put(L"Number", REG_DWORD, &number, sizeof number);
  Put(L"Bytes", REG_BINARY, "ab", 2);

  EXPECT_EQ(Registry::Text(Registry::Read(HKEY_CURRENT_USER, kPath, L"Text"), true), "Стим");
  auto expanded = Registry::Text(Registry::Read(HKEY_CURRENT_USER, kPath, L"Expand"), true);
  ASSERT_TRUE(expanded);
  EXPECT_EQ(expanded->find('%'), std::string::npos) << *expanded;
  EXPECT_EQ(expanded->substr(expanded->size() - 2), "\\x");
  EXPECT_EQ(Registry::Text(Registry::Read(HKEY_CURRENT_USER, kPath, L"Expand"), false), "%SystemRoot%\\x");
  EXPECT_EQ(Registry::Dword(Registry::Read(HKEY_CURRENT_USER, kPath, L"Number")), 76543u);
  // Another type gives neither.
  Registry::Value bytes = Registry::Read(HKEY_CURRENT_USER, kPath, L"Bytes");
  EXPECT_EQ(bytes.status, Registry::Value::Ok);
  EXPECT_FALSE(Registry::Text(bytes, true) || Registry::Dword(bytes));
  EXPECT_FALSE(Registry::Dword(Registry::Read(HKEY_CURRENT_USER, kPath, L"Text")));

  Registry::Value noValue = Registry::Read(HKEY_CURRENT_USER, kPath, L"Absent");
  EXPECT_EQ(noValue.status, Registry::Value::NoValue);
  EXPECT_TRUE(noValue.opened && noValue.Missing());
  Registry::Value noKey = Registry::Read(HKEY_CURRENT_USER, L"Software\\VelkZintorTest\\None", L"Text");
  EXPECT_EQ(noKey.status, Registry::Value::NoKey);
  EXPECT_TRUE(!noKey.opened && noKey.Missing());
  EXPECT_FALSE(Registry::Text(noKey, true));
}

}  // namespace
