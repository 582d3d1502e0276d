// The file helpers over Win32 handles (under Wine) and POSIX calls (natively).
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/fs.h"
#include "support/test_support.h"

namespace {
#ifdef _WIN32
const std::string kSep = "\\";
#else
const std::string kSep = "/";
#endif
}  // namespace

TEST(Files, JoinPath) {
  const struct {
    std::string dir, name, joined;
  } cases[] = {
      {"a", "b", "a" + kSep + "b"},
      {"a" + kSep, "b", "a" + kSep + "b"},  // no second separator
      {"a/", "b", "a/b"},
      {"", "b", "b"},
      {"a", kSep + "b", kSep + "b"},  // a rooted name stands alone
#ifdef _WIN32
      {"C:\\", "VelkZintor", "C:\\VelkZintor"},
      {"C:", "x", "C:x"},
      {"C:\\a", "D:\\b", "D:\\b"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
}

TEST(Files, WriteAppendReadAndRemove) {
  const std::string dir = JoinPath(JoinPath(TempDir("files"), "a"), "b");
  CreateDirs(dir);  // with its missing parent
  CreateDirs(dir);  // and again: an existing folder is fine
  EXPECT_TRUE(DirExists(dir));
  const std::string path = JoinPath(dir, "f.bin");
  const std::string bytes("\0\r\n\xFF" "данные", 16);

  EXPECT_EQ(ReadFileIfPresent(path), std::nullopt);
  EXPECT_EQ(FileSize(path), std::nullopt);
  WriteFileBytes(path, bytes);
  EXPECT_TRUE(FileExists(path));
  EXPECT_FALSE(DirExists(path));
  EXPECT_EQ(ReadFileBytes(path), bytes);
  AppendFileBytes(path, "+");
  EXPECT_EQ(ReadFileIfPresent(path), bytes + "+");
  EXPECT_EQ(FileSize(path), bytes.size() + 1);
  WriteFileBytes(path, "short");  // truncates
  EXPECT_EQ(ReadFileBytes(path), "short");
  AppendFileBytes(JoinPath(dir, "new.log"), "line");  // creates a missing file
  EXPECT_EQ(ReadFileBytes(JoinPath(dir, "new.log")), "line");

  // A folder is not a file, and nothing is no file.
  EXPECT_EQ(ReadFileIfPresent(dir), std::nullopt);
  EXPECT_EQ(FileSize(dir), std::nullopt);
  EXPECT_FALSE(FileExists(dir));
  EXPECT_THROW(ReadFileBytes(JoinPath(dir, "missing")), Error);
  EXPECT_THROW(WriteFileBytes(JoinPath(JoinPath(dir, "missing"), "f"), "x"), Error);
  EXPECT_THROW(CreateDirs(JoinPath(path, "sub")), Error);  // a file in the way

  EXPECT_TRUE(RemoveFile(path));
  EXPECT_FALSE(RemoveFile(path));
  EXPECT_FALSE(FileExists(path));
}

TEST(Files, RemoveTreeTakesEverythingInside) {
  const std::string root = JoinPath(TempDir("tree"), "update");
  const std::string deep = JoinPath(JoinPath(root, "x"), "y");
  CreateDirs(deep);
  CreateDirs(JoinPath(root, "empty"));
  for (const std::string& d : {root, deep}) WriteFileBytes(JoinPath(d, "f.txt"), "1");
  RemoveTree(root);
  EXPECT_FALSE(DirExists(root));
  EXPECT_NO_THROW(RemoveTree(root));  // nothing there
  WriteFileBytes(root, "a file");     // a file goes too
  RemoveTree(root);
  EXPECT_FALSE(FileExists(root));
}
