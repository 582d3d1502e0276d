// The rules store: loading "rules.json", storing the site's rules in lower
// case, the version it reports and the errors for incomplete rules.
#include <gtest/gtest.h>

#include <chrono>

#include "base/error.h"
#include "base/fs.h"
#include "site/sweep.h"
#include "support/test_support.h"
#include "wire/json.h"

namespace {

using Sweep::RulesStore;

const std::string kEmptyJson = R"({"v":"","domains":[],"files":[],"hashes":[]})";

TEST(RulesStoreLoad, MissingOrUnusableFilesGiveTheEmptyRules) {
  std::string dir = TempDir("rules-load");
  std::string file = JoinPath(dir, "rules.json");
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
  };
  const Case cases[] = {
      {"no file", std::nullopt},
      {"null", "null"},
      {"empty", ""},
      {"comment", "{\"v\":\"3\"} // rules"},
      {"trailing comma", "{\"v\":\"3\",\"domains\":[],}"},
      {"wrong kind", "{\"v\":3}"},
      {"an array", "[]"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(U8Path(file));
    if (c.content) WriteFileBytes(file, *c.content);
    RulesStore store(file);
    EXPECT_EQ(Json::Write(store.Current()), kEmptyJson) << c.name;
    EXPECT_EQ(store.Version(), std::nullopt) << c.name;
    EXPECT_TRUE(store.Hashes().empty()) << c.name;
  }
}

TEST(RulesStoreLoad, AFileIsUsedAsItIs) {
  std::string file = JoinPath(TempDir("rules-file"), "rules.json");
  struct Case {
    std::string content;
    Text version;
  };
  const Case cases[] = {
      // Upper case written by hand stays until the site sends rules.
      {"\xEF\xBB\xBF{\"v\":\"7\",\"domains\":[\"Tool.Example\"],\"files\":[],\"hashes\":[\"AB\",\"cd\"]}", "7"},
      {R"({"v":"","domains":[],"files":[],"hashes":[]})", std::nullopt},
      {R"({"domains":[],"files":[],"hashes":[]})", std::nullopt},
      {R"({"v":"x","extra":{"a":1}})", "x"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(file, c.content);
    RulesStore store(file);
    EXPECT_EQ(store.Version(), c.version) << c.content;
  }
  RulesStore store(file);
  EXPECT_EQ(Json::Write(store.Current()), R"({"v":"x"})") << "lists left none as the file has them";
  WriteFileBytes(file, cases[0].content);
  RulesStore first(file);
  EXPECT_EQ((*first.Current().domains)[0], "Tool.Example");
  EXPECT_EQ(first.Hashes(), (std::set<std::string>{"AB", "cd"}));
}

TEST(RulesStoreApply, StoresEntriesLowerCasedAndTheVersionAsSent) {
  std::string file = JoinPath(TempDir("rules-apply"), "rules.json");
  RulesStore store(file);
  EXPECT_FALSE(store.Wake.Wait(std::chrono::milliseconds(0)));
  Rules sent{"18-Beta", TextList{"Tool.Example", "ЧИТ.рф"}, TextList{"Loader.EXE"},
             TextList{"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"}, std::nullopt};
  store.Apply(sent);
  const std::string expected =
      R"({"v":"18-Beta","domains":["tool.example","\u0447\u0438\u0442.\u0440\u0444"],"files":["loader.exe"],)"
      R"("hashes":["ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],"devices":[]})";
  EXPECT_EQ(ReadFileBytes(file), expected);
  EXPECT_EQ(Json::Write(store.Current()), expected);
  EXPECT_EQ(store.Version(), "18-Beta");
  EXPECT_EQ(store.Hashes(), std::set<std::string>{"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"});
  EXPECT_TRUE(store.Wake.Wait(std::chrono::milliseconds(0)));
  // The next start reads them back.
  EXPECT_EQ(Json::Write(RulesStore(file).Current()), expected);

  store.Apply(Rules{std::nullopt, TextList{}, TextList{}, TextList{}, TextList{"USB\\VID_1234"}});
  EXPECT_EQ(store.Version(), std::nullopt);
  EXPECT_EQ(ReadFileBytes(file), R"({"domains":[],"files":[],"hashes":[],"devices":["usb\\vid_1234"]})");
}

TEST(RulesStoreApply, IncompleteRulesChangeNothing) {
  std::string file = JoinPath(TempDir("rules-bad"), "rules.json");
  RulesStore store(file);
  store.Apply(Rules{"1", TextList{"a"}, TextList{}, TextList{}, std::nullopt});
  store.Wake.Wait(std::chrono::milliseconds(0));
  const std::string before = ReadFileBytes(file);
  const Rules cases[] = {
      {"2", std::nullopt, TextList{}, TextList{}, TextList{}},
      {"2", TextList{}, std::nullopt, TextList{}, TextList{}},
      {"2", TextList{}, TextList{}, std::nullopt, TextList{}},
      {"2", TextList{"x", std::nullopt}, TextList{}, TextList{}, TextList{}},
      {"2", TextList{}, TextList{}, TextList{}, TextList{std::nullopt}},
  };
  for (const Rules& r : cases) {
    try {
      store.Apply(r);
      ADD_FAILURE() << Json::Write(r) << " was applied";
    } catch (const Error& e) {
      EXPECT_EQ(e.Type(), "FormatError");
    }
    EXPECT_EQ(store.Version(), "1");
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_FALSE(store.Wake.Wait(std::chrono::milliseconds(0)));
  }
}

TEST(RulesStoreApply, AFailedWriteKeepsTheRulesInEffect) {
  std::string dir = TempDir("rules-nowrite");
  std::string file = JoinPath(JoinPath(dir, "missing-folder"), "rules.json");
  RulesStore store(file);
  store.Apply(Rules{"5", TextList{}, TextList{"A.EXE"}, TextList{}, std::nullopt});
  EXPECT_EQ(store.Version(), "5");
  EXPECT_EQ((*store.Current().files)[0], "a.exe");
  EXPECT_FALSE(FileExists(file));
  EXPECT_TRUE(store.Wake.Wait(std::chrono::milliseconds(0)));
}

}  // namespace
