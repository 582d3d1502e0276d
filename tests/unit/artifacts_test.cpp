// File descriptions (Artifacts::Describe) and the evidence queue.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "base/program.h"
#include "base/error.h"
#include "base/fs.h"
#include "site/artifacts.h"
#include "site/catalogs.h"
#include "support/pe_image.h"
#include "support/test_support.h"
#include "wire/json.h"

namespace {

using Artifacts::Folder;

TEST(ArtifactDescribe, ATextFileInTheProfileFolder) {
  std::string profile = TempDir("describe-profile");
  std::string path = JoinPath(profile, "a.txt");
  WriteFileBytes(path, "abc");
  // Names the temp directory %USERPROFILE%, so the expected text is the same wherever that
  // directory really is.
  auto a = Artifacts::Describe(path, "lab", Artifacts::SystemPlatform({{"%USERPROFILE%", profile}}));
  ASSERT_TRUE(a);
  // Compares the whole JSON text, so order counts and so does absence: a text file has no PE
  // members, and none may appear even as null. The hash is SHA-256 of the three bytes "abc"; the
  // kind is the caller's word, passed through unchanged.
  EXPECT_EQ(Json::Write(*a),
            R"({"sha":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","kind":"lab",)"
            R"("meta":{"name":"a.txt","where":"%USERPROFILE%\\a.txt","size":3,"signed":false}})");
}

TEST(ArtifactDescribe, APeImageCarriesItsFactsAndThePlatformsTexts) {
  std::string dir = TempDir("describe-pe");
  TestPe::Image img;
  img.dll = true;
  img.timeStamp = 0;
  // The 16 bytes give vsize 16, while rsize is 512, the raw size with padding. Entropy is taken
  // over the padded bytes: 16 of 0xCC and 496 zeros give 1/32 * 5 + 31/32 * 0.046, about 0.2 bits
  // per byte.
  img.sections.push_back({".text", 0x1000, 0x10, std::string(16, '\xCC'), TestPe::kCode});
  // One import by name and one by ordinal: the description writes them as "Sleep" and "#12", and
  // the library name in lower case.
  img.AddImports(0x2000, {{"KERNEL32.dll", {TestPe::Func("Sleep"), TestPe::Func(uint16_t(12))}}});
  std::string bytes = img.Build();
  std::string path = JoinPath(JoinPath(dir, "sub"), "Overlay.DLL");
  CreateDirs(JoinPath(dir, "sub"));
  WriteFileBytes(path, bytes);

  Artifacts::Platform platform;
  platform.folders = {{"%LOCALAPPDATA%", dir}};
  // No embedded signature; a catalog vouches for the file.
  platform.embeddedSignature = [](const std::string&) { return false; };
  // Only the full path counts as listed, so a true signed_ also shows that Describe hands the
  // catalog check the path it was given, not the shortened one.
  platform.catalogSignature = [path](const std::string& p) { return p == path; };
  // In order: company, product, description, original name, file version. The padded company comes
  // out trimmed; the blank product and the absent description both end as no value.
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
  // Follows from timeStamp = 0 above: a zero stamp is left out instead of being written as a date
  // in 1970.
  EXPECT_EQ(json.find("built"), std::string::npos);
}

TEST(ArtifactDescribe, FilesOutsideTheSizeLimitsAreNotDescribed) {
  std::string dir = TempDir("describe-sizes");
  WriteFileBytes(JoinPath(dir, "empty.dll"), "");
  WriteFileBytes(JoinPath(dir, "max.dll"), "");
  // resize_file needs an existing file, hence the empty write first, and it fills the new length
  // with zero bytes, which the hash below is taken over. The limit is inclusive: kMaxSize is
  // described, one byte more is not.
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
  // A .dll name does not make a PE image: zero bytes hold no header, so the file gets its size and
  // hash but no machine.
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
    // Builds one check. The answer and the name are copied into the returned function because they
    // are parameters that end with this call; asked is held by reference and lives through the
    // case.
    auto check = [&asked](Answer a, const char* name) -> Artifacts::SignatureCheck {
      if (a == kAbsent) return nullptr;
      return [&asked, a, name](const std::string& path) {
        // Noted before the throw, so a check that fails still counts as asked.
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

// A catalog database of one file for Artifacts::CatalogSigned: per hash
// kind, whether its calls work and the catalogs that list the file's hash,
// each with its verdict. It keeps a ledger of every context it hands out and
// records a fault for any misuse: a context used after its release, one
// released twice or never, a catalog outliving its administrator context, a
// hash or member tag of the other kind.
class FakeCatalogs {
 public:
  // Where a kind breaks: on asking for the admin context, or later on hashing, when a context is
  // already open and must still be released.
  enum Fails { kNothing, kAcquire, kHash };
  struct Kind {
    Fails fails = kNothing;
    const char* catalogs = "";  // per catalog: 'y' verifies, 'n' does not, 'e' cannot be read
  };

  FakeCatalogs(Kind sha256, Kind sha1) : kinds_{sha256, sha1} {}

  // The returned functions hold this object's address, so the fake must outlive them. The handles
  // they give out are pointers to entries of admins_ and catalogs_.
  Artifacts::CatalogCalls Calls() {
    Artifacts::CatalogCalls c;
    c.acquire = [this](Artifacts::CatalogHash kind) -> void* {
      const int k = Index(kind);
      // Recorded before the failure check: a kind that cannot be opened still shows in the trace.
      trace.push_back(Name(k));
      if (kinds_[k].fails == kAcquire)
        throw CryptoError(k == 0 ? "CryptCATAdminAcquireContext2 (120)" : "CryptCATAdminAcquireContext (5)");
      admins_.push_back({k});
      return &admins_.back();
    };
    c.releaseAdmin = [this](void* a) {
      AdminState& admin = LiveAdmin(a, "released");
      for (const CatalogState& cat : catalogs_)
        if (cat.admin == &admin && cat.live) faults.push_back("an admin context released before its catalog");
      admin.live = false;
    };
    c.hash = [this](Artifacts::CatalogHash kind, void* a) {
      const int k = Index(kind);
      if (LiveAdmin(a, "hashed with").kind != k) faults.push_back("a hash through the other kind's context");
      // Fails with the admin context already handed out, so the caller must release it on the
      // error path too, or CheckAllReleased reports it.
      if (kinds_[k].fails == kHash)
        throw CryptoError(k == 0 ? "CryptCATAdminCalcHashFromFileHandle2 (1)"
                                 : "CryptCATAdminCalcHashFromFileHandle (6)");
      return kHashes[k];
    };
    // Passing previous gives up ownership of it: the fake marks it released even when there is no
    // next catalog. With "ny" the calls give index 0, then 1, then null, and no catalog is left to
    // release after that.
    c.next = [this](void* a, const std::string& hash, void* previous) -> void* {
      AdminState& admin = LiveAdmin(a, "enumerated");
      if (hash != kHashes[admin.kind]) faults.push_back("the enumeration was given the other kind's hash");
      size_t at = 0;
      if (previous) {
        CatalogState& prev = LiveCatalog(previous, "handed back");
        if (prev.admin != &admin) faults.push_back("a catalog handed back to another admin context");
        prev.live = false;  // the enumeration releases it
        at = prev.index + 1;
      }
      if (at >= std::string_view(kinds_[admin.kind].catalogs).size()) return nullptr;
      catalogs_.push_back({&admin, at});
      return &catalogs_.back();
    };
    // Needed when the caller stops before the end, for example at a catalog that verifies; one
    // already handed back to next would be reported here.
    c.releaseCatalog = [this](void* a, void* cat) {
      CatalogState& catalog = LiveCatalog(cat, "released");
      if (catalog.admin != &LiveAdmin(a, "released a catalog of"))
        faults.push_back("a catalog released by another admin");
      catalog.live = false;
    };
    c.verify = [this](void* a, void* cat, const std::string& hash, const std::string& tag) {
      AdminState& admin = LiveAdmin(a, "verified with");
      CatalogState& catalog = LiveCatalog(cat, "verified");
      // Counted from 1 and noted ahead of the verdict, so an unreadable catalog leaves its "256#1"
      // too.
      trace.push_back(Name(admin.kind) + "#" + std::to_string(catalog.index + 1));
      if (hash != kHashes[admin.kind] || tag != kTags[admin.kind])
        faults.push_back("verified with the other kind's hash or tag");
      const char verdict = kinds_[admin.kind].catalogs[catalog.index];
      if (verdict == 'e') throw CryptoError("CryptCATCatalogInfoFromContext (87)");
      return verdict == 'y';
    };
    return c;
  }

  // Every context handed out was released.
  void CheckAllReleased() {
    // Adds to faults, so it has to run after the calls are done and before faults is compared.
    for (const AdminState& a : admins_)
      if (a.live) faults.push_back("an admin context left open");
    for (const CatalogState& c : catalogs_)
      if (c.live) faults.push_back("a catalog context left open");
  }

  std::vector<std::string> trace;  // "256" or "1" for each context asked for, "256#2" for each catalog verified
  std::vector<std::string> faults;

 private:
  struct AdminState {
    int kind;
    // Release only clears this flag. The entry stays in its deque, so a handle used too late still
    // points at valid memory and can be reported.
    bool live = true;
  };
  struct CatalogState {
    AdminState* admin;
    size_t index;
    bool live = true;
  };
  // Each kind hashes the file to its own bytes; lower-case hex digits make
  // the upper-case tag visible.
  inline static const std::string kHashes[2] = {"\xa2\x56\x0f\x3c", "\x5a\x01\xbe"};
  inline static const std::string kTags[2] = {"A2560F3C", "5A01BE"};

  static int Index(Artifacts::CatalogHash kind) { return kind == Artifacts::CatalogHash::kSha256 ? 0 : 1; }
  static std::string Name(int kind) { return kind == 0 ? "256" : "1"; }
  AdminState& LiveAdmin(void* a, const char* what) {
    auto* admin = static_cast<AdminState*>(a);
    if (!admin->live) faults.push_back(std::string("an admin context ") + what + " after its release");
    return *admin;
  }
  CatalogState& LiveCatalog(void* c, const char* what) {
    auto* catalog = static_cast<CatalogState*>(c);
    if (!catalog->live) faults.push_back(std::string("a catalog context ") + what + " after its release");
    return *catalog;
  }

  Kind kinds_[2];
  std::deque<AdminState> admins_;  // stable addresses: they are the handles
  std::deque<CatalogState> catalogs_;
};

TEST(ArtifactCatalogs, Sha256ThenSha1AndEveryCatalogUntilOneVerifies) {
  using F = FakeCatalogs;
  struct Case {
    const char* what;
    F::Kind sha256, sha1;
    std::vector<std::string> trace;
    bool isSigned;
    const char* error = nullptr;  // instead of a verdict
  };
  // A catalog that verifies, of either kind, ends the search with true. Otherwise the answer is
  // false if at least one kind went through without a failure, and an error only when both had
  // one. So "e" with an empty SHA-1 list gives false, while "en" with a SHA-1 hash failure gives
  // both messages joined by "; ", although the "n" catalog was checked.
  const Case cases[] = {
      {"a SHA-256 catalog verifies: SHA-1 is not asked",
       {F::kNothing, "y"},
       {F::kNothing, "y"},
       {"256", "256#1"},
       true},
      {"the first catalog fails, the second verifies",
       {F::kNothing, "ny"},
       {},
       {"256", "256#1", "256#2"},
       true},
      {"the third of three verifies", {F::kNothing, "nny"}, {}, {"256", "256#1", "256#2", "256#3"}, true},
      {"listed only in a SHA-1 catalog", {F::kNothing, ""}, {F::kNothing, "y"}, {"256", "1", "1#1"}, true},
      {"no SHA-256 catalog verifies: the SHA-1 ones still count",
       {F::kNothing, "nn"},
       {F::kNothing, "ny"},
       {"256", "256#1", "256#2", "1", "1#1", "1#2"},
       true},
      {"SHA-256 unavailable (an old Windows, Wine)", {F::kAcquire}, {F::kNothing, "y"}, {"256", "1", "1#1"}, true},
      {"SHA-256 cannot hash the file", {F::kHash, "y"}, {F::kNothing, "y"}, {"256", "1", "1#1"}, true},
      {"a catalog that cannot be read is passed over", {F::kNothing, "ey"}, {}, {"256", "256#1", "256#2"}, true},
      {"no catalog of either kind", {}, {}, {"256", "1"}, false},
      {"none verifies", {F::kNothing, "nn"}, {F::kNothing, "n"}, {"256", "256#1", "256#2", "1", "1#1"}, false},
      {"SHA-256 unavailable, SHA-1 lists nothing (Wine)", {F::kAcquire}, {}, {"256", "1"}, false},
      {"SHA-256 lists nothing, SHA-1 unavailable", {}, {F::kAcquire}, {"256", "1"}, false},
      {"an unreadable SHA-256 catalog, SHA-1 lists nothing", {F::kNothing, "e"}, {}, {"256", "256#1", "1"}, false},
      {"neither kind can be asked",
       {F::kAcquire},
       {F::kAcquire},
       {"256", "1"},
       false,
       "CryptCATAdminAcquireContext2 (120); CryptCATAdminAcquireContext (5)"},
      {"neither kind could check its candidates",
       {F::kNothing, "en"},
       {F::kHash},
       {"256", "256#1", "256#2", "1"},
       false,
       "CryptCATCatalogInfoFromContext (87); CryptCATAdminCalcHashFromFileHandle (6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCatalogs fake(c.sha256, c.sha1);
    try {
      EXPECT_EQ(Artifacts::CatalogSigned(fake.Calls()), c.isSigned);
      // Reached only when CatalogSigned returned, so a case that names an error fails here.
      EXPECT_EQ(c.error, nullptr) << "no error came out";
    } catch (const Error& e) {
      EXPECT_EQ(e.Type(), "CryptoError");
      EXPECT_EQ(e.Message(), c.error ? c.error : "(no error)");
    }
    EXPECT_EQ(fake.trace, c.trace);
    // Runs after a throw as well, since contexts must be released on both ways out.
    fake.CheckAllReleased();
    EXPECT_EQ(fake.faults, std::vector<std::string>{});
  }
}

TEST(ArtifactWhere, KeepsAtMostOneFolderName) {
  // Nested folders stand with the deepest first: a file in Temp also lies in Local and in the
  // profile, and %TEMP% is the expected label. The %TEMP% path ends in a backslash and the
  // profile's does not; both forms must match.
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
  // Trimming comes before the cut to 120 UTF-16 units: cutting first would leave 119 of the 130
  // letters after the leading blank. 119 letters plus one "Ж" make 120 units, though 121 bytes,
  // and stay. The emoji takes two units, 121 in total, and is dropped whole, not split.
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
  // Without gives, each path is described, except that one containing "throw" raises IoError. The
  // function keeps this object's address, so the Recorder must outlive the drain.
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
  // Only the last extension of the last path part counts, so a folder named x.dll and a name
  // ending in .dll.bak do not qualify.
  for (const char* ignored : {"", "C:\\x\\notes.txt", "C:\\x\\noext", "C:\\x.dll\\file", "C:\\x\\a.dll.bak"})
    q.Add(ignored, "dll");
  EXPECT_EQ(q.Pending(), 0u);
  q.Add("C:\\x\\Tool.DLL", "dll");
  q.Add("c:\\X\\tool.dll", "hash");  // the same file: the first kind stays
  q.Add("C:\\x\\drv.SYS", "driver");
  q.Add("C:\\x\\run.exe", "admin");
  EXPECT_EQ(q.Pending(), 3u);

  Recorder r;
  // One drain takes at most two files, in the order they were added; run.exe waits for the next
  // one.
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
  // Nothing queued gives no value, not an empty list.
  EXPECT_FALSE(q.Drain(r.Fn()));
  EXPECT_EQ(r.calls.size(), 3u);
}

TEST(ArtifactQueue, HoldsAtMost21AndMakesRoomAfterADrain) {
  Artifacts::Queue q;
  for (int i = 0; i < 22; ++i) q.Add("C:\\q\\f" + std::to_string(i) + ".exe", "hash");
  EXPECT_EQ(q.Pending(), 21u);
  Recorder r;
  q.Drain(r.Fn());
  // The drain took two and left 19. Three more would make 22, so the count ends at the limit
  // again.
  q.Add("C:\\q\\f21.exe", "hash");
  q.Add("C:\\q\\f22.exe", "hash");
  q.Add("C:\\q\\f23.exe", "hash");
  EXPECT_EQ(q.Pending(), 21u);
}

TEST(ArtifactQueue, FilesThatGiveNoDescriptionOrFailStillCountAsSent) {
  Program::UseDir(TempDir("artifact-queue"));
  CreateDirs(Program::Dir());
  std::string log = JoinPath(Program::Dir(), "zintor.log");
  // Empties a log left from earlier, so the search at the end finds only this test's line.
  if (FileExists(log)) WriteFileBytes(log, "");
  Artifacts::Queue q;
  q.Add("C:\\a\\gone.dll", "dll");
  q.Add("C:\\a\\gone2.dll", "dll");
  Recorder r;
  // Both files are taken in this drain and neither gives an Artifact, so there is no value; even
  // so, gone.dll is ignored when it is added again.
  EXPECT_FALSE(q.Drain(r.Fn([](const std::string&) { return false; })));
  q.Add("C:\\a\\gone.dll", "dll");
  EXPECT_EQ(q.Pending(), 0u);

  q.Add("C:\\a\\throw.dll", "dll");
  q.Add("C:\\a\\next.dll", "dll");
  auto out = q.Drain(r.Fn());
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0].sha, "sha:C:\\a\\next.dll");
  // The log names the error's type and ends the line there; the message "gone" is not written.
  EXPECT_NE(ReadFileBytes(log).find("описание файла: IoError\r\n"), std::string::npos);
}

}  // namespace
