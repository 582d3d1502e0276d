// Mutation test of the JSON reader: mutated copies of real documents must
// either read or fail with a JsonError; never crash, hang or accept text that
// is not one well-formed JSON object (or null). Natively an independent
// parser serves as the oracle for well-formedness.
//
// VZ_FUZZ_COUNT sets the number of inputs (default below), VZ_FUZZ_SEED the
// seed, for longer runs by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>

#include "base/error.h"
#include "wire/json.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define VZ_HAVE_ORACLE 1
#endif

namespace {

const char* const kCorpus[] = {
    R"({"deviceId":"dev-01"})",
    R"({"deviceId":"","error":null})",
    R"({"nonce":"abc","every":10,"status":"ok","account":{"nickname":"Player","since":"2025-03-14T10:00:00Z","steam":"76561197961265728"},"req":["tpm"]})",
    R"({"nonce":"x","status":"outdated","update":{"version":"1.4.0","sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","url":"/files/1.4.0.exe","sig":"c2ln"}})",
    R"({"error":"device"})",
    R"({"probe":{"o":-9223372036854775808,"l":2147483647,"s":"q"},"gf":true,"rekeyed":false,"shot":"t"})",
    R"({"rules":{"v":"18","domains":["tool.example",null],"files":["loader.exe"],"hashes":[],"devices":[]}})",
    R"({"v":"","domains":[],"files":[],"hashes":[]})",
    R"({"deviceId":"dev-000123","key":"VelkZintor-0123456789AB","tpm":true})",
    R"({"x":[{"a":[1,-2.5e+3,{"b":null}]},{},true,false],"ban":"\u0436\u0443\"\\\/\b\f\n\r\t\uD83D\uDE00"})",
    " \t\r\n{ \"every\" : 0 , \"status\" : \"\xD0\x9F\" }\n",
    "null",
};

const std::string_view kTokens[] = {
    "{", "}", "[", "]", "\"", ",", ":", "\\", "0", "1", "-", ".", "e", "E", "+", "null", "true", "false",
    "1e5", "0.5", "-0", "01", "\\u", "\\uD800", "\\uDC00", "\\u0041", "\"a\":", "{\"x\":", "//", "/*",
    std::string_view("\0", 1), "\x1F", "\x7F", "\xC3", "\xFF", "\xED\xA0\x80", "\xEF\xBB\xBF", " ", "\t", "\n",
    "9223372036854775808", "2147483648", "\"every\":", "\"tpm\":", "\"deviceId\":",
};

std::string Mutate(std::string s, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  int rounds = 1 + static_cast<int>(pick(4));
  for (int r = 0; r < rounds; ++r) {
    size_t at = pick(s.size() + 1);
    switch (pick(7)) {
      case 0:
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:
        if (!s.empty()) s[pick(s.size())] = kTokens[pick(std::size(kTokens))][0];
        break;
      case 2:
        s.insert(at, kTokens[pick(std::size(kTokens))]);
        break;
      case 3:
        s.erase(at, pick(8) + 1);
        break;
      case 4: {
        size_t from = pick(s.size() + 1);
        s.insert(at, s.substr(from, pick(16) + 1));
        break;
      }
      case 5:
        s.resize(pick(s.size() + 1));
        break;
      default: {
        std::string other = kCorpus[pick(std::size(kCorpus))];
        size_t from = pick(other.size() + 1);
        s = s.substr(0, at) + other.substr(from);
      }
    }
  }
  return s;
}

// Reads the input as T; tells whether it was accepted. Any failure other
// than a JsonError fails the test.
template <class T>
bool TryRead(const std::string& in) {
  try {
    auto r = Json::Read<std::optional<T>>(in);
    if (r) {
      // What was read writes and reads back to the same document.
      std::string text = Json::Write(*r);
      EXPECT_EQ(Json::Write(Json::Read<T>(text)), text);
    }
    return true;
  } catch (const Error& e) {
    EXPECT_EQ(e.Type(), "JsonError");
    EXPECT_FALSE(e.Message().empty());
    return false;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception " << e.what();
    return false;
  }
}

#ifdef VZ_HAVE_ORACLE
// Facts of one document as the independent parser sees them.
struct Oracle : nlohmann::json_sax<nlohmann::json> {
  enum Root { None, Object, Null, Other } root = None;
  int depth = 0, maxDepth = 0, errorId = 0;
  bool duplicate = false, fits = true, pending = false;
  std::map<std::string, int> names;

  // A value at the current place: kind is 's' string, 'n' null, else other.
  bool Value(char kind) {
    if (root == None) root = kind == 'n' ? Null : Other;
    if (pending && depth == 1 && kind != 's' && kind != 'n') fits = false;
    pending = false;
    return true;
  }
  bool Open(bool object) {
    if (root == None) root = object ? Object : Other;
    if (pending && depth == 1) fits = false;
    pending = false;
    maxDepth = std::max(maxDepth, ++depth);
    return true;
  }
  bool null() override { return Value('n'); }
  bool boolean(bool) override { return Value('o'); }
  bool number_integer(number_integer_t) override { return Value('o'); }
  bool number_unsigned(number_unsigned_t) override { return Value('o'); }
  bool number_float(number_float_t, const string_t&) override { return Value('o'); }
  bool string(string_t&) override { return Value('s'); }
  bool binary(binary_t&) override { return Value('o'); }
  bool start_object(std::size_t) override { return Open(true); }
  bool end_object() override { --depth; return true; }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_array() override { --depth; return true; }
  bool key(string_t& k) override {
    if (depth == 1) {
      duplicate |= ++names[k] > 1;
      pending = k == "deviceId" || k == "error";
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    errorId = ex.id;
    return false;
  }
};
#endif

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

}  // namespace

TEST(WireFuzz, MutatedDocumentsReadOrFailCleanly) {
  const uint64_t count = EnvNumber("VZ_FUZZ_COUNT", 50000);
  std::mt19937_64 rng(EnvNumber("VZ_FUZZ_SEED", 20250314));
  uint64_t accepted = 0, oracleChecked = 0;
  for (uint64_t n = 0; n < count; ++n) {
    std::string in = Mutate(kCorpus[rng() % std::size(kCorpus)], rng);
    bool beat = TryRead<BeatOut>(in);
    bool saved = TryRead<Saved>(in);
    bool rules = TryRead<Rules>(in);
    bool reg = TryRead<RegisterOut>(in);
    accepted += beat || saved || rules || reg;
#ifdef VZ_HAVE_ORACLE
    Oracle o;
    bool parsed = nlohmann::json::sax_parse(in, &o);
    // The oracle ends its input at a NUL byte and refuses numbers beyond the
    // double range, which JSON's grammar allows; such inputs are judged only
    // in part.
    bool hasNul = in.find('\0') != std::string::npos;
    bool overflow = !parsed && o.errorId == 406;
    if (parsed && !hasNul && (o.root == Oracle::Object || o.root == Oracle::Null) && o.maxDepth <= 64 &&
        !o.duplicate && o.fits && in.rfind("\xEF\xBB\xBF", 0) != 0) {
      ++oracleChecked;
      EXPECT_TRUE(reg) << "rejected well-formed: " << in;
    }
    if (beat || saved || rules || reg) {
      EXPECT_TRUE(overflow || (parsed && (o.root == Oracle::Object || o.root == Oracle::Null) && o.maxDepth <= 64))
          << "accepted malformed: " << in;
    }
#endif
  }
  RecordProperty("inputs", std::to_string(count));
  std::printf("[ fuzz     ] %llu inputs, %llu accepted by some reader, %llu checked against the oracle\n",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(accepted),
              static_cast<unsigned long long>(oracleChecked));
}
