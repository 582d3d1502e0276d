/*
 * Checks what Json::Read accepts, what it puts into the wire types and what its errors say. Good
 * documents are read into a type and compared member by member; bad ones go through ReadError,
 * which hands back the message so that its path, wording and byte offset can be compared exactly.
 * The tests move from typical answers to number ranges, broken syntax and nesting depth. The last
 * one feeds the writer's output back to the reader, so it depends on both directions agreeing.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "wire/json.h"

namespace {

// Returns the message of the expected failure. If the text is accepted, the test is marked as
// failed and an empty string comes back, so the caller can go on comparing. An exception other
// than Error is not caught here and ends the calling test.
template <class T>
std::string ReadError(std::string_view text) {
  try {
    Json::Read<T>(text);
  } catch (const Error& e) {
    EXPECT_EQ(e.Type(), "JsonError");
    return e.Message();
  }
  ADD_FAILURE() << "accepted: " << text;
  return {};
}

// The innermost "{}" counts as a level, so both loops run levels - 1 times: Nested(3) is
// {"x":{"x":{}}}, and Nested(1) is just "{}".
std::string Nested(int levels) {
  // levels objects deep, the innermost empty.
  std::string s;
  for (int i = 1; i < levels; ++i) s += R"({"x":)";
  s += "{}";
  for (int i = 1; i < levels; ++i) s += "}";
  return s;
}

}  // namespace

TEST(WireRead, RegistrationAnswers) {
  EXPECT_EQ(Json::Read<RegisterOut>(R"({"deviceId":"dev-01"})").deviceId, "dev-01");
  // An empty string is a value of its own; the member tests false only when it is absent or null.
  EXPECT_EQ(Json::Read<RegisterOut>(R"({"deviceId":""})").deviceId, "");
  // Names are case-sensitive: a capital D is an unknown member.
  EXPECT_FALSE(Json::Read<RegisterOut>(R"({"DeviceId":"x"})").deviceId);
  // A document that is just null is an answer only where the caller asks for an optional; read as
  // a plain type it is an error.
  EXPECT_FALSE(Json::Read<std::optional<RegisterOut>>("null"));
  EXPECT_NE(ReadError<RegisterOut>("null").find("null"), std::string::npos);
  // Escaped names match by their decoded text.
  EXPECT_EQ(Json::Read<RegisterOut>(R"({"\u0064eviceId":"a\/b\u00e9\uD83D\uDE00\n"})").deviceId,
            "a/b\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(Json::Read<RegisterOut>(" \t\r\n{ \"deviceId\" : \"\xD0\x9F\" , \"error\":null }\n").deviceId, "\xD0\x9F");
  // A repeated member: the last one wins, null included; a map keeps both.
  EXPECT_EQ(Json::Read<RegisterOut>(R"({"deviceId":"a","deviceId":"b"})").deviceId, "b");
  EXPECT_FALSE(Json::Read<RegisterOut>(R"({"deviceId":"a","deviceId":null})").deviceId);
  EXPECT_EQ(Json::Read<GameReport>(R"({"b":"x","f":{"k":"1","k":"2"}})").f, (TextMap{{"k", "1"}, {"k", "2"}}));
}

TEST(WireRead, BeatAnswers) {
  auto a = Json::Read<BeatOut>(
      R"({"nonce":"N1","every":10,"status":"ok","account":{"nickname":"Player","since":"2025-03-14T10:00:00Z","steam":"76561197961265728"},"req":["tpm"]})");
  EXPECT_EQ(a.nonce, "N1");
  EXPECT_EQ(a.every, 10);
  EXPECT_EQ(a.status, "ok");
  ASSERT_TRUE(a.account);
  EXPECT_EQ(a.account->nickname, "Player");
  EXPECT_FALSE(a.account->avatar);
  EXPECT_EQ(a.account->since, "2025-03-14T10:00:00Z");
  EXPECT_EQ(a.account->steam, "76561197961265728");
  EXPECT_EQ(a.req, (TextList{"tpm"}));
  // Members the document does not name have to stay unset, so that a caller can tell "not sent"
  // from a false or empty value.
  EXPECT_FALSE(a.error || a.update || a.rules || a.probe || a.gf || a.rekeyed || a.ban);

  auto b = Json::Read<BeatOut>(
      R"({"nonce":"N2","status":"outdated","update":{"version":"1.4.0","sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","url":"/files/1.4.0.exe","sig":"S"}})");
  ASSERT_TRUE(b.update);
  EXPECT_EQ(b.update->version, "1.4.0");
  EXPECT_EQ(b.update->url, "/files/1.4.0.exe");
  EXPECT_EQ(b.update->sig, "S");
  EXPECT_FALSE(b.every);

  EXPECT_EQ(Json::Read<BeatOut>(R"({"error":"device"})").error, "device");

  // Mixes cases the reader must get past without losing its place: an unknown member with nested
  // arrays and objects, a null for a list, a null inside a list, and "Nonce", which differs from
  // nonce in case and is skipped. The lowest 64-bit value is included because its digits do not
  // fit a positive int64_t.
  auto c = Json::Read<BeatOut>(
      R"({"x":[{"a":[1,{"b":null}]},{}],"probe":{"o":-9223372036854775808,"l":-5,"s":"q"},"gf":true,"rekeyed":false,)"
      R"("rules":{"v":"18","domains":["a",null],"files":[]},"shot":"t","req":null,"Nonce":"no"})");
  ASSERT_TRUE(c.probe);
  EXPECT_EQ(c.probe->o, INT64_MIN);
  EXPECT_EQ(c.probe->l, -5);
  EXPECT_EQ(c.probe->s, "q");
  EXPECT_EQ(c.gf, true);
  EXPECT_EQ(c.rekeyed, false);
  ASSERT_TRUE(c.rules);
  EXPECT_EQ(c.rules->domains, (TextList{"a", std::nullopt}));
  EXPECT_EQ(c.rules->files, TextList{});
  EXPECT_FALSE(c.rules->hashes);
  EXPECT_EQ(c.shot, "t");
  EXPECT_FALSE(c.req);
  EXPECT_FALSE(c.nonce);

  // Absent numbers of a self-check request read as 0.
  auto d = Json::Read<BeatOut>(R"({"probe":{}})");
  ASSERT_TRUE(d.probe);
  EXPECT_EQ(d.probe->o, 0);
  EXPECT_EQ(d.probe->l, 0);
  EXPECT_FALSE(d.probe->s);
}

TEST(WireRead, StoredRecords) {
  auto s = Json::Read<Saved>(R"({"deviceId":"dev-000123","key":"VelkZintor-0123456789AB","tpm":true})");
  EXPECT_EQ(s.deviceId, "dev-000123");
  EXPECT_EQ(s.key, "VelkZintor-0123456789AB");
  EXPECT_TRUE(s.tpm);
  // tpm is a plain bool: absence reads as false, whereas an absent text member reads as none.
  EXPECT_FALSE(Json::Read<Saved>(R"({"deviceId":"d","key":"k"})").tpm);
  EXPECT_FALSE(Json::Read<Saved>(R"({"DeviceId":"d","key":"k"})").deviceId);

  auto r = Json::Read<Rules>(R"({"v":"","domains":[],"files":[],"hashes":[]})");
  EXPECT_EQ(r.v, "");
  EXPECT_EQ(r.domains, TextList{});
  EXPECT_EQ(r.files, TextList{});
  EXPECT_EQ(r.hashes, TextList{});
  // A missing list stays none while [] reads as an empty list; the two are written back
  // differently, so the reader must not merge them.
  EXPECT_FALSE(r.devices);
}

// every is an optional 32-bit number, so null clears it and one step beyond either end of int32_t
// is an error, not a wrapped value. The numbers inside probe are not optional: they may be absent,
// which gives 0, but a null is refused.
TEST(WireRead, KindsAndRanges) {
  struct Ok {
    const char* doc;
    std::optional<int32_t> every;
  } ok[] = {
      {R"({"every":10})", 10},          {R"({"every":null})", std::nullopt},
      {R"({"every":-0})", 0},           {R"({"every":2147483647})", INT32_MAX},
      {R"({"every":-2147483648})", INT32_MIN},
  };
  for (const auto& c : ok) EXPECT_EQ(Json::Read<BeatOut>(c.doc).every, c.every) << c.doc;
  EXPECT_EQ(Json::Read<BeatOut>(R"({"probe":{"o":9223372036854775807}})").probe->o, INT64_MAX);

  // A message names the type read, then the way down to the value, with dots for members and a
  // zero-based index for list items, then the offset of the value's first byte. In {"req":["a",3]}
  // the 3 is the second item and stands at byte 12, which gives BeatOut.req[1] and offset 12.
  struct Bad {
    const char* doc;
    const char* message;
  } bad[] = {
      {R"({"every":"10"})", "BeatOut.every: expected an integer, got a string at offset 9"},
      {R"({"every":10.0})", "BeatOut.every: expected an integer without fraction or exponent, got 10.0 at offset 9"},
      {R"({"every":1e1})", "BeatOut.every: expected an integer without fraction or exponent, got 1e1 at offset 9"},
      {R"({"every":2147483648})", "BeatOut.every: integer 2147483648 out of range at offset 9"},
      {R"({"every":-2147483649})", "BeatOut.every: integer -2147483649 out of range at offset 9"},
      {R"({"every":true})", "BeatOut.every: expected an integer, got a bool at offset 9"},
      {R"({"probe":{"o":9223372036854775808}})", "BeatOut.probe.o: integer 9223372036854775808 out of range at offset 14"},
      {R"({"probe":{"o":null}})", "BeatOut.probe.o: expected an integer, got null at offset 14"},
      {R"({"probe":{"l":null}})", "BeatOut.probe.l: expected an integer, got null at offset 14"},
      {R"({"gf":"true"})", "BeatOut.gf: expected true or false, got a string at offset 6"},
      {R"({"gf":1})", "BeatOut.gf: expected true or false, got a number at offset 6"},
      {R"({"status":5})", "BeatOut.status: expected a string, got a number at offset 10"},
      {R"({"req":{}})", "BeatOut.req: expected an array, got an object at offset 7"},
      {R"({"req":["a",3]})", "BeatOut.req[1]: expected a string, got a number at offset 12"},
      {R"({"rules":{"domains":"x"}})", "BeatOut.rules.domains: expected an array, got a string at offset 20"},
      {R"({"account":[]})", "BeatOut.account: expected an object, got an array at offset 11"},
      {R"({"account":{"nickname":false}})", "BeatOut.account.nickname: expected a string, got a bool at offset 23"},
  };
  for (const auto& c : bad) EXPECT_EQ(ReadError<BeatOut>(c.doc), c.message);

  // An error quotes at most 64 bytes of what the document holds, cut on a
  // character boundary and marked.
  const std::string digits(5000000, '9');
  // The 64 bytes are counted over the number as it is spelled, sign and point included. That
  // leaves room for 64 digits here, 62 after "1." and 63 after a minus sign.
  EXPECT_EQ(ReadError<BeatOut>("{\"every\":" + digits + "}"),
            "BeatOut.every: integer " + digits.substr(0, 64) + "… out of range at offset 9");
  EXPECT_EQ(ReadError<BeatOut>("{\"every\":1." + digits + "}"),
            "BeatOut.every: expected an integer without fraction or exponent, got 1." + digits.substr(0, 62) +
                "… at offset 9");
  EXPECT_EQ(ReadError<BeatOut>("{\"probe\":{\"o\":-" + digits + "}}"),
            "BeatOut.probe.o: integer -" + digits.substr(0, 63) + "… out of range at offset 14");
  const std::string key = "k" + std::string(60, 'x') + "ЖЖ";  // the second Ж across byte 64
  // The k, the 60 x and the first two-byte Ж take 63 bytes. The second Ж would need bytes 64 and
  // 65, so it is dropped whole and the quote ends at 63, since half a character would make the
  // message invalid UTF-8. The value's offset is 7 bytes up to the key, the key's 65, then the
  // closing quote and the colon: 74.
  EXPECT_EQ(ReadError<GameReport>("{\"f\":{\"" + key + "\":1}}"),
            "GameReport.f.k" + std::string(60, 'x') + "Ж…: expected a string, got a number at offset " +
                std::to_string(8 + key.size() + 1));

  EXPECT_EQ(ReadError<Saved>(R"({"tpm":null})"), "Saved.tpm: expected true or false, got null at offset 7");
  EXPECT_EQ(ReadError<Saved>(R"({"tpm":"true"})"), "Saved.tpm: expected true or false, got a string at offset 7");
  EXPECT_EQ(ReadError<Saved>(R"([])"), "Saved: expected an object, got an array at offset 0");
  // The optional around the type leaves no trace in the path; the message is worded as for a plain
  // Saved.
  EXPECT_EQ(ReadError<std::optional<Saved>>(R"("x")"), "Saved: expected an object, got a string at offset 0");
}

// Most of the broken values sit under "x", a name RegisterOut does not have, so a reader that
// skipped unknown members without parsing them would let them pass. The list also holds input that
// laxer parsers take: comments, a trailing comma, a leading zero, a form feed as blank space,
// overlong UTF-8 and a byte order mark, which has to be removed before the text gets here.
TEST(WireRead, MalformedDocuments) {
  const char* bad[] = {
      "", "   ", "{", "}", "{\"deviceId\":\"d\",}", "{\"deviceId\":\"d\"} // c", "/* c */{}", "{'deviceId':'d'}",
      "{deviceId:\"d\"}", "{\"x\":01}", "{\"x\":+1}", "{\"x\":.5}", "{\"x\":1.}", "{\"x\":1e}", "{\"x\":-}",
      "{\"x\":1.5e+}", "{\"x\":NaN}", "{\"x\":Infinity}", "{\"x\":tru}", "{\"x\":nul}", "{\"x\":True}",
      "{} {}", "{}x", "{\"x\" 1}", "{\"x\":1 \"y\":2}", "{\"x\":[1,]}", "{\"x\":[,1]}", "{\"x\":[1 2]}",
      "{,}", "{\"x\"}", "{\"x\":}", "{\"x\":\"a\tb\"}", "{\"x\":\"\\q\"}", "{\"x\":\"\\u12\"}",
      "{\"x\":\"\\u12G4\"}", "{\"x\":\"\\uD800\"}", "{\"x\":\"\\uDC00\"}", "{\"x\":\"\\uD800\\u0041\"}",
      "{\"x\":\"\xFF\"}", "{\"x\":\"\xC0\xAF\"}", "{\"x\":\"\xED\xA0\x80\"}", "{\"x\":\"abc", "\xEF\xBB\xBF{}",
      "{\"x\":\"a\"\"b\"}", "\x0c{}", "{\"x\":[}", "{\"x\":{]}", "{\"x\":-01}", "{\"x\":1e5.0}",
      "{\"deviceId\":\"d\",\"deviceId\"}",
  };
  for (const char* doc : bad) {
    EXPECT_THROW(Json::Read<std::optional<RegisterOut>>(doc), Error) << doc;
  }
  EXPECT_EQ(ReadError<RegisterOut>(""), "RegisterOut: empty document");
  EXPECT_EQ(ReadError<RegisterOut>("{\"a\":1,}"), "RegisterOut: expected a member name at offset 7");
  EXPECT_EQ(ReadError<RegisterOut>("{} /**/"), "RegisterOut: unexpected text after the document at offset 3");
  EXPECT_EQ(ReadError<RegisterOut>("{\"x\":[1,]}"), "RegisterOut: unexpected character at offset 8");
  // Skipped members are validated too.
  EXPECT_EQ(ReadError<RegisterOut>("{\"x\":{\"y\":\"\\x\"},\"deviceId\":\"d\"}"),
            "RegisterOut: invalid escape in string at offset 12");
}

TEST(WireRead, NestingLimit) {
  EXPECT_NO_THROW(Json::Read<RegisterOut>(Nested(64)));
  // Each opening {"x": is 5 bytes long, so the 65th brace stands at 64 × 5 = 320, and the error
  // points at that brace.
  EXPECT_EQ(ReadError<RegisterOut>(Nested(65)), "RegisterOut: nesting deeper than 64 levels at offset 320");
  // Arrays and objects share one count: the outer object and 63 arrays make exactly 64 levels, and
  // one more array is too many.
  std::string arrays = R"({"x":)" + std::string(63, '[') + std::string(63, ']') + "}";
  EXPECT_NO_THROW(Json::Read<RegisterOut>(arrays));
  arrays = R"({"x":)" + std::string(64, '[') + std::string(64, ']') + "}";
  EXPECT_THROW(Json::Read<RegisterOut>(arrays), Error);
  // Far too deep input fails without exhausting the stack.
  EXPECT_THROW(Json::Read<RegisterOut>(std::string(100000, '[')), Error);
}

// Compares the first written text with the text written after reading it back, so the types need
// no equality operator. A member the reader dropped or changed shows up as a difference between
// the two.
TEST(WireRead, RoundTripOfEveryKind) {
  BeatOut full;
  // A quote, a backslash, a control character and a character outside the 16-bit range each take a
  // different escape on the way out and have to come back as the same bytes.
  full.nonce = "n\"\\\x01\xF0\x9F\x98\x80";
  full.every = -1;
  full.status = "ok";
  // Set but empty: it has to be written as "" and must not come back as none.
  full.ban = "";
  full.error = "e";
  full.login = "L";
  full.account = Account{"a", "b", "c", "d"};
  full.update = Update{"1", "2", "3", std::nullopt};
  full.rules = Rules{"v", TextList{"x", std::nullopt}, TextList{}, std::nullopt, TextList{"d"}};
  full.probe = ProbeReq{INT64_MAX, INT32_MIN, "s"};
  full.shot = "t";
  full.gf = false;
  full.req = TextList{"sb", "tpm"};
  full.rekeyed = true;
  std::string text = Json::Write(full);
  EXPECT_EQ(Json::Write(Json::Read<BeatOut>(text)), text);

  Payload p;
  p.steam = "s";
  p.lan = TextList{"1"};
  p.mc = INT64_MIN;
  p.gf = GameReport{"b", TextMap{{"k", "v"}, {"n", std::nullopt}}, TextList{"u"}};
  p.sec = SecState{true, false, true, false, true, false};
  p.bl = true;
  // 0.1 has no exact binary form, so it survives only if the digits written lead back to the same
  // double.
  p.art = std::vector<Artifact>{{"a", "b", ArtMeta{.name = "n", .size = 1, .sections = std::vector<ArtSection>{{"s", 1, 2, 0.1, "X"}}}}};
  p.cp = std::vector<int32_t>{1, 65535};
  text = Json::Write(p);
  EXPECT_EQ(Json::Write(Json::Read<Payload>(text)), text);
}
