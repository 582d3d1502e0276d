/*
 * Pins down the exact text the writers produce, byte for byte: member order, escapes, number
 * spelling and the treatment of unset members. Values are built in memory, written, and compared
 * with whole documents or with a part that must or must not occur. Json leaves unset members out,
 * while UiJson writes them as null; the last test covers that second form. Some results are also
 * read back, to show that escapes and numbers lose nothing on the way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"
#include "wire/json.h"

namespace {

// Text can also be none, which is written as null; naming the type here makes sure a plain string
// goes down the same path.
std::string WriteText(std::string_view s) { return Json::Write<Text>(std::string(s)); }

// Runs the callable and returns the message of the Error it throws. With no error the test is
// marked as failed and the empty string returned will not match what the caller looks for.
std::string ErrorOf(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    EXPECT_EQ(e.Type(), "JsonError");
    return e.Message();
  }
  ADD_FAILURE() << "no error";
  return {};
}

// The two lists are set to empty instead of being left unset, because only then do they appear in
// the document, as []. Text members not set here are left out altogether.
Payload EmptyPcPayload() {
  Payload p;
  p.v = "1.3.9";
  p.lan = TextList{};
  p.flags = TextList{};
  p.sec = SecState{};
  p.kt = "soft";
  return p;
}

}  // namespace

// An unset optional member vanishes together with its name, but a plain bool is written even when
// false. At the top of a document there is no member to leave out, so an unset value has to be
// written as null.
TEST(WireWrite, SavedLeavesNoneOutAndKeepsBool) {
  EXPECT_EQ(Json::Write(Saved{"d", std::nullopt, false}), R"({"deviceId":"d","tpm":false})");
  EXPECT_EQ(Json::Write(Saved{"dev-000123", "VelkZintor-0123456789AB", true}),
            R"({"deviceId":"dev-000123","key":"VelkZintor-0123456789AB","tpm":true})");
  EXPECT_EQ(Json::Write(std::optional<Saved>{}), "null");
  EXPECT_EQ(Json::Write(RegisterOut{}), "{}");
  EXPECT_EQ(Json::Write(Artifact{}), "{}");
}

TEST(WireWrite, RulesDocuments) {
  // Empty lists are written and only the unset devices is dropped, so the receiver can tell an
  // empty list from one that was not sent.
  EXPECT_EQ(Json::Write(Rules{"", TextList{}, TextList{}, TextList{}, std::nullopt}),
            R"({"v":"","domains":[],"files":[],"hashes":[]})");
  Rules stored{"18", TextList{"tool.example"}, TextList{"loader.exe"},
               TextList{"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}, TextList{}};
  EXPECT_EQ(Json::Write(stored),
            R"({"v":"18","domains":["tool.example"],"files":["loader.exe"],)"
            R"("hashes":["ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],"devices":[]})");
  // Inside a list none becomes null: leaving it out would shift the items after it.
  EXPECT_EQ(Json::Write(TextList{"a", std::nullopt, "c"}), R"(["a",null,"c"])");
}

TEST(WireWrite, RegistrationAndBeatRequests) {
  EXPECT_EQ(Json::Write(RegisterIn{"K", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "1.3.9"}),
            R"({"publicKey":"K","fingerprint":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","version":"1.3.9"})");
  EXPECT_EQ(Json::Write(BeatIn{"dev-01"}), R"({"deviceId":"dev-01"})");

  EXPECT_EQ(Json::Write(BeatIn{"d", "n", R"({"cs2":false})", "s"}),
            R"({"deviceId":"d","nonce":"n","payload":"{\u0022cs2\u0022:false}","sig":"s"})");

  Payload p;
  p.cs2 = true;
  p.v = "1.3.9";
  p.kt = "soft";
  std::string payload = Json::Write(p);
  EXPECT_EQ(payload, R"({"cs2":true,"v":"1.3.9","kt":"soft"})");
  EXPECT_EQ(Json::Write(BeatIn{"dev-01", "N", payload, "S"}),
            R"({"deviceId":"dev-01","nonce":"N","payload":"{\u0022cs2\u0022:true,\u0022v\u0022:\u00221.3.9\u0022,\u0022kt\u0022:\u0022soft\u0022}","sig":"S"})");

  // A plus sign in base64: escaped in sig; inside the payload its escape's
  // backslash is doubled.
  Payload q;
  q.nk = "ab+c";
  std::string inner = Json::Write(q);
  // Only nk was set, yet cs2 appears, since it is a plain bool and has no unset state.
  EXPECT_EQ(inner, R"({"cs2":false,"nk":"ab\u002Bc"})");
  EXPECT_EQ(Json::Write(BeatIn{"d", "n", inner, "x+y="}),
            R"({"deviceId":"d","nonce":"n","payload":"{\u0022cs2\u0022:false,\u0022nk\u0022:\u0022ab\\u002Bc\u0022}","sig":"x\u002By="})");
  // The signed text and the payload round-trip through the reader unchanged.
  EXPECT_EQ(Json::Read<BeatIn>(Json::Write(BeatIn{"d", "n", inner, "x+y="})).payload, inner);
}

TEST(WireWrite, PayloadDocuments) {
  EXPECT_EQ(Json::Write(EmptyPcPayload()),
            R"({"cs2":false,"v":"1.3.9","lan":[],"flags":[],"sec":{"sb":false,"tpm":false,"hvci":false,"ts":false,"dbg":false,"dma":false},"kt":"soft"})");

  Payload p;
  p.steam = "76561197961500295";
  p.cs2 = true;
  p.v = "1.3.9";
  p.lan = TextList{"192.168.1.20"};
  p.flags = TextList{};
  p.rv = "17";
  p.mc = 142;
  // Zero is a value and not the same as unset: "mi":0 has to appear in the text.
  p.mi = 0;
  p.sec = SecState{true, true, false, false, false, true};
  p.sh = "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB Steam";  // журнал Steam
  p.kt = "tpm";
  p.cp = std::vector<int32_t>{27005};
  EXPECT_EQ(Json::Write(p),
            R"({"steam":"76561197961500295","cs2":true,"v":"1.3.9","lan":["192.168.1.20"],"flags":[],"rv":"17","mc":142,"mi":0,)"
            R"("sec":{"sb":true,"tpm":true,"hvci":false,"ts":false,"dbg":false,"dma":true},)"
            R"("sh":"\u0436\u0443\u0440\u043D\u0430\u043B Steam","kt":"tpm","cp":[27005]})");

  // The game-file report stands between rv (or pr) and sec.
  p.pr = "answer";
  p.gf = GameReport{"21544183", TextMap{{"sample.dll", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}},
                    TextList{"sample.dll"}};
  // pr and gf are assigned last but come out ahead of sec: the order is fixed by the type and not
  // by the order of assignment.
  std::string text = Json::Write(p);
  EXPECT_NE(text.find(R"("mi":0,"pr":"answer","gf":{"b":"21544183","f":{"sample.dll":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},"u":["sample.dll"]},"sec":{)"),
            std::string::npos)
      << text;
  // An empty map is written as {}, while the unset list after it is left out.
  EXPECT_EQ(Json::Write(GameReport{"1", TextMap{}, std::nullopt}), R"({"b":"1","f":{}})");
  // Map entries keep their name when the value is none, unlike members of a type, and their names
  // are escaped in the same way as values.
  EXPECT_EQ(Json::Write(TextMap{{"a", std::nullopt}, {"<", "x"}}), R"({"a":null,"\u003C":"x"})");

  // A finding holding the letters pr between quotes cannot pass for the member.
  Payload f = EmptyPcPayload();
  f.flags = TextList{R"("pr":)", R"("nk":")"};
  std::string ft = Json::Write(f);
  EXPECT_EQ(ft.find(R"("pr":)"), std::string::npos);
  EXPECT_EQ(ft.find(R"("nk":")"), std::string::npos);
  f.bl = true;
  EXPECT_NE(Json::Write(f).find(R"("bl":true,"kt")"), std::string::npos);
}

// signed_ loses its underscore in the document, as signed is a C++ keyword and cannot name a
// field. It is written in the second document too, where nothing sets it, whereas members such as
// dll or tls are absent here because they are unset.
TEST(WireWrite, ArtifactDocuments) {
  Artifact a{"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "lab",
             ArtMeta{.name = "a.txt", .where = "%USERPROFILE%\\a.txt", .size = 3, .signed_ = false}};
  EXPECT_EQ(Json::Write(a),
            R"({"sha":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","kind":"lab","meta":{"name":"a.txt","where":"%USERPROFILE%\\a.txt","size":3,"signed":false}})");

  ArtMeta m;
  m.name = "overlay.dll";
  m.where = "%LOCALAPPDATA%\\\xE2\x80\xA6\\overlay.dll";
  m.size = 5120;
  m.company = "Sample Works";
  m.product = "Overlay";
  m.description = "Overlay module";
  m.original = "overlay.dll";
  m.fileVersion = "1.2.0.0";
  m.machine = "x64";
  m.dll = true;
  m.subsystem = "windows gui";
  m.built = "2024-05-17";
  m.entrySection = ".text";
  m.dotnet = false;
  m.tls = false;
  m.overlay = 0;
  m.sections = std::vector<ArtSection>{{".text", 3884, 4096, 6.02, "XR"}, {".data", 512, 0, 0, "RW"}};
  m.imports = std::vector<ArtImport>{{"kernel32.dll", TextList{"LoadLibraryW", "GetProcAddress", "#12"}}};
  m.exportCount = 1;
  m.exports = TextList{"Init"};
  EXPECT_EQ(Json::Write(Artifact{"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "dll", m}),
            R"({"sha":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","kind":"dll","meta":{"name":"overlay.dll",)"
            R"("where":"%LOCALAPPDATA%\\\u2026\\overlay.dll","size":5120,"signed":false,"company":"Sample Works","product":"Overlay",)"
            R"("description":"Overlay module","original":"overlay.dll","fileVersion":"1.2.0.0","machine":"x64","dll":true,)"
            R"("subsystem":"windows gui","built":"2024-05-17","entrySection":".text","dotnet":false,"tls":false,"overlay":0,)"
            R"("sections":[{"name":".text","vsize":3884,"rsize":4096,"entropy":6.02,"flags":"XR"},{"name":".data","vsize":512,"rsize":0,"entropy":0,"flags":"RW"}],)"
            R"("imports":[{"dll":"kernel32.dll","funcs":["LoadLibraryW","GetProcAddress","#12"]}],"exportCount":1,"exports":["Init"]}})");
  // A section has no optional members, so even a blank one is written in full, with empty strings
  // and zeros.
  EXPECT_EQ(Json::Write(ArtSection{"", 0, 0, 0, ""}), R"({"name":"","vsize":0,"rsize":0,"entropy":0,"flags":""})");
}

TEST(WireWrite, EveryAsciiCharacter) {
  for (int c = 0; c < 128; ++c) {
    std::string expected;
    switch (c) {
      case '\\': expected = "\\\\"; break;
      case '\b': expected = "\\b"; break;
      case '\t': expected = "\\t"; break;
      case '\n': expected = "\\n"; break;
      case '\f': expected = "\\f"; break;
      case '\r': expected = "\\r"; break;
      default: {
        bool plain = c >= 0x20 && c <= 0x7E && std::string_view("\"&'+<>`").find(char(c)) == std::string_view::npos;
        if (plain) {
          expected = std::string(1, char(c));
        } else {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04X", c);
          expected = buf;
        }
      }
    }
    EXPECT_EQ(WriteText(std::string(1, char(c))), "\"" + expected + "\"") << "character " << c;
  }
  // Spot checks of the written forms, independent of the loop above.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\"a<", R"("\u0022a\u003C")"},
      {"a\tb", R"("a\tb")"},
      {"\x01", R"("\u0001")"},
      {"\x7F", R"("\u007F")"},
      {"/", R"("/")"},
      {"&'+>`", R"("\u0026\u0027\u002B\u003E\u0060")"},
      {"\xC3\xA9", R"("\u00E9")"},                 // é
      {"\xD0\x9F", R"("\u041F")"},                 // Cyrillic Pe
      {"\xEF\xBF\xBF", R"("\uFFFF")"},
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},   // U+1F600, two surrogates
      {"\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},   // U+10FFFF
      {"x\xFFy", R"("x\uFFFDy")"},                 // invalid byte
      {std::string("\0", 1), R"("\u0000")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(WriteText(c.in), c.out) << c.out;
  EXPECT_EQ(Json::Write(Text{}), "null");
}

// A double is written with the fewest digits that still read back as the same value, padded with
// zeros in plain form. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal is
// already ...992 before writing. The value just below 1e21 needs only sixteen nines, and five
// zeros fill the rest.
TEST(WireWrite, Numbers) {
  struct Case {
    double v;
    const char* out;
  } cases[] = {{1.0 / 3, "0.3333333333333333"}, {7.5, "7.5"}, {0.0, "0"}, {8, "8"}, {6.02, "6.02"},
               {-2.5, "-2.5"}, {1e300, "1e+300"}, {5e-324, "5e-324"},
               // Plain decimals from 1e-7 up to 1e21, an exponent only outside.
               {100000.0, "100000"}, {-1e5, "-100000"}, {123456.789, "123456.789"}, {1e16, "10000000000000000"},
               {9007199254740993.0, "9007199254740992"}, {1e20, "100000000000000000000"},
               {999999999999999868928.0, "999999999999999900000"}, {1e21, "1e+21"}, {-2.5e21, "-2.5e+21"},
               {1e-7, "0.0000001"}, {1.5e-7, "0.00000015"}, {0.1 + 0.2, "0.30000000000000004"},
               {9.9e-8, "9.9e-08"}, {-0.0, "-0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Json::Write(c.v), c.out);
    // Reads each text back through entropy, a member of type double. Since -0.0 == 0.0, this
    // comparison does not see the sign of zero; the text comparison before it does.
    EXPECT_EQ(Json::Read<ArtSection>("{\"entropy\":" + Json::Write(c.v) + "}").entropy, c.v) << c.out;
  }
  EXPECT_EQ(Json::Write(int64_t{std::numeric_limits<int64_t>::min()}), "-9223372036854775808");
  EXPECT_EQ(Json::Write(int64_t{std::numeric_limits<int64_t>::max()}), "9223372036854775807");
  EXPECT_EQ(Json::Write(int32_t{-7}), "-7");
  EXPECT_EQ(Json::Write(std::optional<int32_t>{}), "null");
  EXPECT_EQ(Json::Write(std::vector<int32_t>{}), "[]");
  EXPECT_EQ(Json::Write(std::vector<int32_t>{1, -2}), "[1,-2]");
}

// JSON has no spelling for NaN or infinity, so one such value deep inside makes the whole write
// throw instead of producing a document with a gap or an invalid word.
TEST(WireWrite, NonFiniteFloatFailsWholeWrite) {
  EXPECT_NE(ErrorOf([] { Json::Write(std::nan("")); }).find("NaN"), std::string::npos);
  Payload p;
  ArtMeta m;
  m.sections = std::vector<ArtSection>{{".a"}, {".b", 0, 0, std::numeric_limits<double>::infinity()}};
  p.art = std::vector<Artifact>{{"s", "k", m}};
  // Indexes count from 0: section ".a" is fine with its default entropy, and ".b" at index 1 holds
  // the infinity. The path runs through both lists, so the value can be found from the message
  // alone.
  EXPECT_EQ(ErrorOf([&] { Json::Write(p); }),
            "Payload.art[0].meta.sections[1].entropy: an infinite number cannot be written");
  UiState u;
  u.cpu = std::nan("");
  EXPECT_EQ(ErrorOf([&] { UiJson::Write(u); }), "UiState.cpu: NaN cannot be written");
}

// Here each member is present whatever its state, so a reader of this text finds the same names
// each time. Escapes and number forms are the same as in Json.
TEST(WireWrite, UiJsonWritesNoneAsNull) {
  EXPECT_EQ(UiJson::Write(Account{"Player", std::nullopt, "2025-03-14T10:00:00Z", "7656"}),
            R"({"nickname":"Player","avatar":null,"since":"2025-03-14T10:00:00Z","steam":"7656"})");
  EXPECT_EQ(UiJson::Write(Account{}), R"({"nickname":null,"avatar":null,"since":null,"steam":null})");

  UiState start;
  start.status = "connecting";
  start.mem = 12.5;
  start.version = "1.3.9";
  start.security = std::vector<Probe::Feature>{};
  EXPECT_EQ(UiJson::Write(start),
            R"({"status":"connecting","ban":null,"steam":null,"cs2":false,"online":false,"lastBeat":null,"beats":0,)"
            R"("registered":false,"cpu":null,"mem":12.5,"version":"1.3.9","account":null,"waitingLogin":false,"security":[]})");

  UiState s;
  s.status = "banned";
  s.ban = "<cheat>";
  // In this type avatar is a bool, while the avatar of Account is text or null; both appear in the
  // expected document.
  s.steam = UiSteam{"76561197961265728", std::nullopt, true};
  s.cs2 = true;
  s.online = true;
  s.lastBeat = 1800;
  s.beats = 42;
  s.registered = true;
  s.cpu = 12.5;
  s.mem = 1.0 / 3;
  s.version = "1.3.9";
  s.account = Account{"P", "https://a/x.png", std::nullopt, "1"};
  s.waitingLogin = true;
  s.security = std::vector<Probe::Feature>{
      {"sb", "Secure Boot", true, false},
      {"hvci", "\xD0\xA6\xD0\xB5\xD0\xBB\xD0\xBE\xD1\x81\xD1\x82\xD0\xBD\xD0\xBE\xD1\x81\xD1\x82\xD1\x8C \xD0\xBF\xD0\xB0\xD0\xBC\xD1\x8F\xD1\x82\xD0\xB8", false, true}};
  EXPECT_EQ(UiJson::Write(s),
            R"({"status":"banned","ban":"\u003Ccheat\u003E","steam":{"id":"76561197961265728","name":null,"avatar":true},)"
            R"("cs2":true,"online":true,"lastBeat":1800,"beats":42,"registered":true,"cpu":12.5,"mem":0.3333333333333333,)"
            R"("version":"1.3.9","account":{"nickname":"P","avatar":"https://a/x.png","since":null,"steam":"1"},"waitingLogin":true,)"
            R"("security":[{"key":"sb","name":"Secure Boot","ok":true,"required":false},)"
            R"({"key":"hvci","name":"\u0426\u0435\u043B\u043E\u0441\u0442\u043D\u043E\u0441\u0442\u044C \u043F\u0430\u043C\u044F\u0442\u0438","ok":false,"required":true}]})");
  EXPECT_EQ(UiJson::Write(std::optional<UiState>{}), "null");
}
