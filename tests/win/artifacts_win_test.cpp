// File descriptions on the real platform parts under Wine. Wine 8 signs
// none of its own files and keeps no catalogs. Its
// CryptCATAdminAcquireContext2 is a stub that fails with
// ERROR_CALL_NOT_IMPLEMENTED (120), so the SHA-256 catalogs cannot be asked;
// its SHA-1 functions work, so the lookup goes on to the SHA-1 catalogs and
// answers, without an error, that none lists the file.
#include <windows.h>
#include <bcrypt.h>
#include <softpub.h>
#include <wintrust.h>
#include <mscat.h>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"
#include "base/win32.h"
#include "site/artifacts.h"
#include "support/test_support.h"

namespace {

std::string SystemFile(const char* name) {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  return JoinPath(Narrow(std::wstring_view(dir, n)), name);
}

// Nobody holds the file open: it opens without sharing.
bool NotHeldOpen(const std::string& path) {
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Wine's SHA-256 catalog administrator context fails, so an answer of the
// catalog lookup comes from the SHA-1 catalogs.
bool Sha256CatalogsUnavailable() {
  const auto acquire2 =
      Win32::Bind<decltype(&CryptCATAdminAcquireContext2)>(L"wintrust.dll", "CryptCATAdminAcquireContext2");
  if (!acquire2) return true;
  GUID subsystem = DRIVER_ACTION_VERIFY;
  HCATADMIN admin = nullptr;
  if (!acquire2(&admin, &subsystem, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) return true;
  CryptCATAdminReleaseContext(admin, 0);
  return false;
}

TEST(ArtifactsWin, UnsignedAndSystemFilesAreNotSignedAndLeftClosed) {
  ASSERT_TRUE(Sha256CatalogsUnavailable());
  const std::string copy = JoinPath(TempDir("artifacts-win"), "idle.exe");
  ASSERT_TRUE(CopyFileW(Widen(HelperExe("idle.exe")).c_str(), Widen(copy).c_str(), FALSE));
  const Artifacts::Platform platform = Artifacts::SystemPlatform();
  for (const std::string& path : {copy, SystemFile("notepad.exe")}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(NotHeldOpen(path));
    EXPECT_FALSE(platform.embeddedSignature(path));
    try {
      EXPECT_FALSE(platform.catalogSignature(path));
    } catch (const Error& e) {
      ADD_FAILURE() << "the SHA-1 catalogs were not asked: " << e.Type() << ": " << e.Message();
    }
    EXPECT_TRUE(NotHeldOpen(path));
    auto a = Artifacts::Describe(path, "lab", platform);
    ASSERT_TRUE(a && a->meta);
    EXPECT_FALSE(a->meta->signed_);
    EXPECT_EQ(a->meta->machine, "x64");
    EXPECT_TRUE(NotHeldOpen(path));
  }
  EXPECT_TRUE(DeleteFileW(Widen(copy).c_str()));
}

}  // namespace
