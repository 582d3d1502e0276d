// File descriptions (Artifacts::Describe) and the evidence queue.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/program.h"
#include "base/error.h"
#include "base/fs.h"
#include "site/artifacts.h"
#include "support/pe_image.h"
#include "support/test_support.h"
#include "wire/json.h"

namespace {

using Artifacts::Folder;

TEST(ArtifactDescribe, ATextFileInTheProfileFolder) {
  std::string profile = TempDir("describe-profile");
  std::string path = JoinPath(profile, "a.txt");
  WriteFileBytes(path, "abc");
  auto a = Artifacts::Describe(path, "lab", Artifacts::SystemPlatform({{"%USERPROFILE%", profile}}));
  ASSERT_TRUE(a);
  EXPECT_EQ(Json::Write(*a),
            R"({"sha":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","kind":"lab",)"
            R"("meta":{"name":"a.txt","where":"%USERPROFILE%\\a.txt","size":3,"signed":false}})");
}

TEST(ArtifactDescribe, APeImageCarriesItsFactsAndThePlatformsTexts) {
  std::string dir = TempDir("describe-pe");
  TestPe::Image img;
  img.dll = true;
  img.timeStamp = 0;
  img.sections.push_back({".text", 0x1000, 0x10, std::string(16, '\xCC'), TestPe::kCode});
  img.AddImports(0x2000, {{"KERNEL32.dll", {TestPe::Func("Sleep"), TestPe::Func(uint16_t(12))}}});
  std::string bytes = img.Build();
  std::string path = JoinPath(JoinPath(dir, "sub"), "Overlay.DLL");
  CreateDirs(JoinPath(dir, "sub"));
  WriteFileBytes(path, bytes);

  Artifacts::Platform platform;
  platform.folders = {{"%LOCALAPPDATA%", dir}};
  // No embedded signature; a catalog vouches for the file.
  platform.embeddedSignature = [](const std::string&) { return false; };
  platform.catalogSignature = [path](const std::string& p) { return p == path; };
  platform.versionTexts = [](const std::string&) {
    return Artifacts::VersionTexts{"  Sample Works ", "   ", std::nullopt, "overlay.dll", "1.2.0.0"};
  };
  auto a = Artifacts::Describe(path, "dll", platform);
  ASSERT_TRUE(a && a->meta);
  const ArtMeta& m = *a->meta;
  EXPECT_EQ(a->kind, "dll");
  EXPECT_EQ(m.name, "Overlay.DLL");
  EXPECT_EQ(m.where, "%LOCALAPPDATA%\\\u2026\\Overlay.DLL");
  EXPECT_EQ(m.size, int64_t(bytes.size()));
  EXPECT_TRUE(m.signed_);
  EXPECT_EQ(m.company, "Sample Works");
  EXPECT_EQ(m.product, std::nullopt);
  EXPECT_EQ(m.description, std::nullopt);
  EXPECT_EQ(m.original, "overlay.dll");
  EXPECT_EQ(m.fileVersion, "1.2.0.0");
  std::string json = Json::Write(*a);
  // Every PE member but the build date, in order.
  EXPECT_NE(json.find(R"("machine":"x64","dll":true,"subsystem":"windows gui","entrySection":".text",)"
                      R"("dotnet":false,"tls":false,"overlay":0,"sections":[{"name":".text","vsize":16,)"
                      R"("rsize":512,"entropy":0.2,"flags":"XR"},{"name":".idata",)"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("imports":[{"dll":"kernel32.dll","funcs":["Sleep","#12"]}],"exportCount":0,"exports":[]})"),
            std::string::npos)
      << json;
  EXPECT_EQ(json.find("built"), std::string::npos);
}

TEST(ArtifactDescribe, FilesOutsideTheSizeLimitsAreNotDescribed) {
  std::string dir = TempDir("describe-sizes");
  WriteFileBytes(JoinPath(dir, "empty.dll"), "");
  WriteFileBytes(JoinPath(dir, "max.dll"), "");
  std::filesystem::resize_file(U8Path(JoinPath(dir, "max.dll")), Artifacts::kMaxSize);
  WriteFileBytes(JoinPath(dir, "big.dll"), "");
  std::filesystem::resize_file(U8Path(JoinPath(dir, "big.dll")), Artifacts::kMaxSize + 1);
  Artifacts::Platform platform;
  EXPECT_FALSE(Artifacts::Describe(JoinPath(dir, "missing.dll"), "dll", platform));
  EXPECT_FALSE(Artifacts::Describe(JoinPath(dir, "empty.dll"), "dll", platform));
  EXPECT_FALSE(Artifacts::Describe(JoinPath(dir, "big.dll"), "dll", platform));
  EXPECT_FALSE(Artifacts::Describe(dir, "dll", platform)) << "a folder";
  auto max = Artifacts::Describe(JoinPath(dir, "max.dll"), "dll", platform);
  ASSERT_TRUE(max);
  EXPECT_EQ(max->meta->size, Artifacts::kMaxSize);
  // SHA-256 of 64 MiB of zero bytes.
  EXPECT_EQ(max->sha, "3b6a07d0d404fab4e23b6d34bc6696a6a312dd92821332385e5af7c01c421351");
  EXPECT_FALSE(max->meta->machine);
}

TEST(ArtifactSigned, TheEmbeddedSignatureFirstThenTheCatalogs) {
  enum Answer { kAbsent, kYes, kNo, kFails };
  struct Case {
    Answer embedded, catalog;
    bool isSigned, catalogAsked;
  };
  const Case cases[] = {
      {kYes, kFails, true, false},   // a valid embedded signature decides alone
      {kNo, kYes, true, true},       // no valid embedded one: a catalog holds the file
      {kNo, kNo, false, true},       // neither
      {kNo, kFails, false, true},    // the catalog lookup fails
      {kFails, kYes, true, true},    // the embedded check fails: the catalog still counts
      {kFails, kFails, false, true},
      {kNo, kAbsent, false, false},  // no catalog check on this platform
      {kAbsent, kAbsent, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    auto check = [&asked](Answer a, const char* name) -> Artifacts::SignatureCheck {
      if (a == kAbsent) return nullptr;
      return [&asked, a, name](const std::string& path) {
        asked.push_back(std::string(name) + " " + path);
        if (a == kFails) throw CryptoError("CryptCATAdminAcquireContext2 (120)");
        return a == kYes;
      };
    };
    const std::string where = "case " + std::to_string(&c - cases);
    EXPECT_EQ(Artifacts::IsSigned("C:\\w\\f.dll", check(c.embedded, "embedded"), check(c.catalog, "catalog")),
              c.isSigned)
        << where;
    std::vector<std::string> expected;
    if (c.embedded != kAbsent) expected.push_back("embedded C:\\w\\f.dll");
    if (c.catalogAsked) expected.push_back("catalog C:\\w\\f.dll");
    EXPECT_EQ(asked, expected) << where;
  }
}

TEST(ArtifactWhere, KeepsAtMostOneFolderName) {
  const std::vector<Folder> folders = {
      {"<папка CS2>", "C:\\Steam\\steamapps\\common\\Counter-Strike Global Offensive"},
      {"<папка Steam>", "C:\\Steam"},
      {"%TEMP%", "C:\\Users\\Ann\\AppData\\Local\\Temp\\"},
      {"%LOCALAPPDATA%", "C:\\Users\\Ann\\AppData\\Local"},
      {"%USERPROFILE%", "C:\\Users\\Ann"},
      {"%PROGRAMFILES(X86)%", "C:\\Program Files (x86)"},
      {"%PROGRAMFILES%", "C:\\Program Files"},
      {"%PROGRAMDATA%", ""},
  };
  struct Case {
    const char* path;
    const char* where;
  };
  const Case cases[] = {
      {"C:\\Users\\Ann\\a.txt", "%USERPROFILE%\\a.txt"},
      {"c:\\users\\ANN\\Desktop\\x\\cheat.exe", "%USERPROFILE%\\\u2026\\cheat.exe"},
      {"C:\\Users\\Ann\\AppData\\Local\\Temp\\t.dll", "%TEMP%\\t.dll"},
      {"C:\\Users\\Ann\\AppData\\Local\\Temp\\1\\t.dll", "%TEMP%\\\u2026\\t.dll"},
      {"C:\\Users\\Ann\\AppData\\Local\\Programs\\t.dll", "%LOCALAPPDATA%\\\u2026\\t.dll"},
      {"C:/Steam/steamapps/common/Counter-Strike Global Offensive/game/bin/win64/client.dll",
       "<папка CS2>\\\u2026\\client.dll"},
      {"C:\\Steam\\steam.exe", "<папка Steam>\\steam.exe"},
      {"C:\\Steamy\\x.dll", "C:\\\u2026\\x.dll"},
      {"C:\\Program Files (x86)\\Tool\\t.exe", "%PROGRAMFILES(X86)%\\\u2026\\t.exe"},
      {"C:\\Program Files\\t.exe", "%PROGRAMFILES%\\t.exe"},
      {"d:\\games\\tool\\t.sys", "D:\\\u2026\\t.sys"},
      {"D:\\t.sys", "D:\\t.sys"},
      {"\\\\server\\share\\t.dll", "?\\\u2026\\t.dll"},
      {"t.dll", "?\\\u2026\\t.dll"},
  };
  for (const Case& c : cases) EXPECT_EQ(Artifacts::ShortWhere(c.path, folders), c.where) << c.path;
}

TEST(ArtifactVersionText, TrimsCutsAndDropsEmptyTexts) {
  struct Case {
    Text raw;
    Text text;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"    ", std::nullopt},
      {"\t\u00A0 \u3000", std::nullopt},
      {"  Sample Works\r\n", "Sample Works"},
      {" " + std::string(130, 'v') + " ", std::string(120, 'v')},
      {std::string(119, 'a') + "ЖЖ", std::string(119, 'a') + "Ж"},
      {std::string(119, 'a') + "\U0001F600", std::string(119, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(Artifacts::VersionText(c.raw), c.text) << c.raw.value_or("(none)");
}

// A describer that records its calls and describes every file by its path.
struct Recorder {
  std::vector<std::string> calls;
  Artifacts::Describer Fn(std::function<bool(const std::string&)> gives = nullptr) {
    return [this, gives](const std::string& path, const std::string& kind) -> std::optional<Artifact> {
      calls.push_back(path);
      if (path.find("throw") != std::string::npos) throw IoError("gone");
      if (gives && !gives(path)) return std::nullopt;
      return Artifact{"sha:" + path, kind, std::nullopt};
    };
  }
};

TEST(ArtifactQueue, QueuesExecutableFilesOnceIgnoringCase) {
  Artifacts::Queue q;
  for (const char* ignored : {"", "C:\\x\\notes.txt", "C:\\x\\noext", "C:\\x.dll\\file", "C:\\x\\a.dll.bak"})
    q.Add(ignored, "dll");
  EXPECT_EQ(q.Pending(), 0u);
  q.Add("C:\\x\\Tool.DLL", "dll");
  q.Add("c:\\X\\tool.dll", "hash");  // the same file: the first kind stays
  q.Add("C:\\x\\drv.SYS", "driver");
  q.Add("C:\\x\\run.exe", "admin");
  EXPECT_EQ(q.Pending(), 3u);

  Recorder r;
  auto first = q.Drain(r.Fn());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[0].sha, "sha:C:\\x\\Tool.DLL");
  EXPECT_EQ((*first)[0].kind, "dll");
  EXPECT_EQ((*first)[1].kind, "driver");
  // Sent once: ignored in any letter case from now on.
  q.Add("C:\\X\\TOOL.dll", "dll");
  EXPECT_EQ(q.Pending(), 1u);
  auto second = q.Drain(r.Fn());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->size(), 1u);
  EXPECT_FALSE(q.Drain(r.Fn()));
  EXPECT_EQ(r.calls.size(), 3u);
}

TEST(ArtifactQueue, HoldsAtMost21AndMakesRoomAfterADrain) {
  Artifacts::Queue q;
  for (int i = 0; i < 22; ++i) q.Add("C:\\q\\f" + std::to_string(i) + ".exe", "hash");
  EXPECT_EQ(q.Pending(), 21u);
  Recorder r;
  q.Drain(r.Fn());
  q.Add("C:\\q\\f21.exe", "hash");
  q.Add("C:\\q\\f22.exe", "hash");
  q.Add("C:\\q\\f23.exe", "hash");
  EXPECT_EQ(q.Pending(), 21u);
}

TEST(ArtifactQueue, FilesThatGiveNoDescriptionOrFailStillCountAsSent) {
  Program::UseDir(TempDir("artifact-queue"));
  CreateDirs(Program::Dir());
  std::string log = JoinPath(Program::Dir(), "zintor.log");
  if (FileExists(log)) WriteFileBytes(log, "");
  Artifacts::Queue q;
  q.Add("C:\\a\\gone.dll", "dll");
  q.Add("C:\\a\\gone2.dll", "dll");
  Recorder r;
  EXPECT_FALSE(q.Drain(r.Fn([](const std::string&) { return false; })));
  q.Add("C:\\a\\gone.dll", "dll");
  EXPECT_EQ(q.Pending(), 0u);

  q.Add("C:\\a\\throw.dll", "dll");
  q.Add("C:\\a\\next.dll", "dll");
  auto out = q.Drain(r.Fn());
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0].sha, "sha:C:\\a\\next.dll");
  EXPECT_NE(ReadFileBytes(log).find("описание файла: IoError\r\n"), std::string::npos);
}

}  // namespace
