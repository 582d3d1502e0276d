// The log's file sharing under Windows: readers may hold the log, another
// writer may not (that line is lost).
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"
#include "base/win32.h"
#include "support/test_support.h"

namespace {
Win32::Handle Hold(const std::string& path, DWORD access) {
  return Win32::Handle(CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}
}  // namespace

TEST(LogFile, AnotherWriterLosesTheLineAReaderDoesNot) {
  const std::string path = JoinPath(TempDir("log-share"), "zintor.log");
  Program::AppendLogLine(path, "first");
  {
    const Win32::Handle writer = Hold(path, FILE_APPEND_DATA);
    ASSERT_TRUE(writer);
    Program::AppendLogLine(path, "lost");
  }
  {
    const Win32::Handle reader = Hold(path, GENERIC_READ);
    ASSERT_TRUE(reader);
    Program::AppendLogLine(path, "read");
  }
  const std::string text = ReadFileBytes(path);
  EXPECT_NE(text.find(" first\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" read\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("lost"), std::string::npos) << text;
}
