// File descriptions on the real platform parts under Wine. Wine 8 signs
// none of its own files and keeps no catalogs; its
// CryptCATAdminAcquireContext2 is a stub that fails with
// ERROR_CALL_NOT_IMPLEMENTED (120), and it has no
// CryptCATAdminCalcHashFromFileHandle2 at all. So the catalog lookup fails
// at the administrator context, after it has opened the file.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"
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

TEST(ArtifactsWin, UnsignedAndSystemFilesAreNotSignedAndLeftClosed) {
  const std::string copy = JoinPath(TempDir("artifacts-win"), "idle.exe");
  ASSERT_TRUE(CopyFileW(Widen(HelperExe("idle.exe")).c_str(), Widen(copy).c_str(), FALSE));
  const Artifacts::Platform platform = Artifacts::SystemPlatform();
  for (const std::string& path : {copy, SystemFile("notepad.exe")}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(NotHeldOpen(path));
    EXPECT_FALSE(platform.embeddedSignature(path));
    try {
      platform.catalogSignature(path);
      ADD_FAILURE() << "the catalog lookup gave an answer";
    } catch (const Error& e) {
      EXPECT_EQ(e.Type(), "CryptoError");
      EXPECT_EQ(e.Message(), "CryptCATAdminAcquireContext2 (120)");
    }
    auto a = Artifacts::Describe(path, "lab", platform);
    ASSERT_TRUE(a && a->meta);
    EXPECT_FALSE(a->meta->signed_);
    EXPECT_EQ(a->meta->machine, "x64");
    EXPECT_TRUE(NotHeldOpen(path));
  }
  EXPECT_TRUE(DeleteFileW(Widen(copy).c_str()));
}

}  // namespace
