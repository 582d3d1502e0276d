#include "wire/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/error.h"
#include "base/text.h"
#include "wire/members.h"

namespace {

using Wire::Members;
using Wire::Record;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A failure with the path of members leading to it, completed on the way
// out and turned into a JsonError at the top.
struct Failure {
  std::string path;
  std::string what;
};

[[noreturn]] void Fail(std::string what) { throw Failure{{}, std::move(what)}; }

// Text from the document as an error quotes it: at most 64 bytes, cut on a
// character boundary and marked with "…".
std::string Excerpt(std::string_view text) {
  constexpr size_t kMax = 64;
  if (text.size() <= kMax) return std::string(text);
  size_t n = kMax;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n)) + "…";
}

// ---------------------------------------------------------------- escaping

// Escape of each ASCII character; empty for one written as itself.
const std::array<std::string, 128>& AsciiEscapes() {
  static const std::array<std::string, 128> table = [] {
    std::array<std::string, 128> t;
    static const char kHex[] = "0123456789ABCDEF";
    for (int c = 0; c < 128; ++c) {
      std::string e;
      switch (c) {
        case '\\': e = "\\\\"; break;
        case '\b': e = "\\b"; break;
        case '\t': e = "\\t"; break;
        case '\n': e = "\\n"; break;
        case '\f': e = "\\f"; break;
        case '\r': e = "\\r"; break;
        case '"': case '&': case '\'': case '+': case '<': case '>': case '`':
        case 0x7F:
          e = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          break;
        default:
          if (c < 0x20) e = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      }
      t[c] = e;
    }
    return t;
  }();
  return table;
}

void AppendUnit(std::string& out, uint32_t unit) {
  static const char kHex[] = "0123456789ABCDEF";
  char buf[6] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15],
                 kHex[(unit >> 4) & 15], kHex[unit & 15]};
  out.append(buf, 6);
}

// Bytes written as themselves.
const std::array<bool, 256>& PlainBytes() {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> t{};
    const auto& esc = AsciiEscapes();
    for (int c = 0; c < 128; ++c) t[c] = esc[c].empty();
    return t;
  }();
  return table;
}

// Appends the text as a quoted JSON string; invalid UTF-8 is written as U+FFFD.
void AppendString(std::string& out, std::string_view s) {
  const auto& esc = AsciiEscapes();
  const auto& plain = PlainBytes();
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size() && plain[static_cast<unsigned char>(s[run])]) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += esc[c];
      ++i;
      continue;
    }
    char32_t cp = NextCodePoint(s, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      AppendUnit(out, 0xD800 + (cp >> 10));
      AppendUnit(out, 0xDC00 + (cp & 0x3FF));
    } else {
      AppendUnit(out, cp);
    }
  }
  out.push_back('"');
}

// ---------------------------------------------------------------- writing

struct JsonContext {
  static constexpr bool kWriteNulls = false;
};
struct UiContext {
  static constexpr bool kWriteNulls = true;
};

// "name": of every member of T, escaped once per context.
template <class Ctx, class T>
const std::array<std::string, Members<T>::count>& MemberPrefixes() {
  static const auto names = [] {
    std::array<std::string, Members<T>::count> a;
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          ((a[i] = {}, AppendString(a[i], f.name), a[i].push_back(':'), ++i), ...);
        },
        Members<T>::fields);
    return a;
  }();
  return names;
}

template <class Ctx>
struct Writer {
  std::string& out;

  void Value(bool v) { out += v ? "true" : "false"; }
  void Value(int32_t v) { Integer(v); }
  void Value(int64_t v) { Integer(v); }
  template <class I>
  void Integer(I v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  // The shortest digits that read back as the same value: as a plain
  // decimal from 1e-7 up to 1e21, with an exponent only outside.
  void Value(double v) {
    if (!std::isfinite(v)) Fail(std::isnan(v) ? "NaN cannot be written" : "an infinite number cannot be written");
    char buf[40];
    const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    const double a = std::fabs(v);
    if (a != 0 && (a < 1e-7 || a >= 1e21)) {
      out.append(buf, size_t(end - buf));
      return;
    }
    // "-d.ddde+x" laid out as a plain decimal.
    std::string_view sci(buf, size_t(end - buf));
    const size_t e = sci.find('e');
    int exponent = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
    std::string digits;
    for (char c : sci.substr(0, e))
      if (c >= '0' && c <= '9') digits += c;
    if (v < 0 || (v == 0 && std::signbit(v))) out += '-';
    const int n = int(digits.size());
    if (exponent < 0) {
      out += "0.";
      out.append(size_t(-exponent - 1), '0');
      out += digits;
    } else if (exponent + 1 >= n) {
      out += digits;
      out.append(size_t(exponent + 1 - n), '0');
    } else {
      out.append(digits, 0, size_t(exponent + 1));
      out += '.';
      out.append(digits, size_t(exponent + 1));
    }
  }
  void Value(const std::string& v) { AppendString(out, v); }
  template <class T>
  void Value(const std::optional<T>& v) {
    if (v)
      Value(*v);
    else
      out += "null";
  }
  template <class T>
  void Value(const std::vector<T>& v) {
    out.push_back('[');
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      try {
        Value(v[i]);
      } catch (Failure& f) {
        f.path.insert(0, "[" + std::to_string(i) + "]");
        throw;
      }
    }
    out.push_back(']');
  }
  void Value(const TextMap& m) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out.push_back(',');
      first = false;
      AppendString(out, k);
      out.push_back(':');
      Value(v);
    }
    out.push_back('}');
  }
  template <Record T>
  void Value(const T& r) {
    const auto& names = MemberPrefixes<Ctx, T>();
    out.push_back('{');
    bool first = true;
    size_t i = 0;
    std::apply([&](const auto&... f) { (Member(r, f, names[i++], first), ...); }, Members<T>::fields);
    out.push_back('}');
  }
  template <class T, class F>
  void Member(const T& r, const F& f, const std::string& prefix, bool& first) {
    const auto& v = r.*(f.member);
    if constexpr (IsOptional<typename F::Type>::value && !Ctx::kWriteNulls) {
      if (!v) return;
    }
    if (!first) out.push_back(',');
    first = false;
    out += prefix;
    try {
      Value(v);
    } catch (Failure& fl) {
      fl.path.insert(0, "." + std::string(f.name));
      throw;
    }
  }
};

template <class T>
std::string_view TypeName() {
  if constexpr (IsOptional<T>::value)
    return TypeName<typename T::value_type>();
  else if constexpr (Record<T>)
    return Members<T>::name;
  else
    return "value";
}

template <class Ctx, class T>
std::string WriteDocument(const T& value) {
  std::string out;
  out.reserve(1024);
  try {
    Writer<Ctx>{out}.Value(value);
  } catch (Failure& f) {
    throw JsonError(std::string(TypeName<T>()) + f.path + ": " + f.what);
  }
  return out;
}

// ---------------------------------------------------------------- reading

constexpr int kMaxDepth = 64;

enum class Kind { Object, Array, String, Number, True, False, Null, End, Bad };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Object: return "an object";
    case Kind::Array: return "an array";
    case Kind::String: return "a string";
    case Kind::Number: return "a number";
    case Kind::True:
    case Kind::False: return "a bool";
    case Kind::Null: return "null";
    case Kind::End: return "the end of the text";
    default: return "an invalid character";
  }
}

struct Reader {
  std::string_view s;
  size_t pos = 0;
  int depth = 0;

  [[noreturn]] void SyntaxError(const std::string& what) {
    Fail(what + " at offset " + std::to_string(pos));
  }
  [[noreturn]] void WrongKind(const char* expected) {
    Fail(std::string("expected ") + expected + ", got " + KindName(Peek()) + " at offset " +
         std::to_string(pos));
  }

  void SkipWs() {
    while (pos < s.size()) {
      char c = s[pos];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos;
    }
  }
  // Kind of the value that starts at pos (after white space).
  Kind Peek() {
    SkipWs();
    if (pos >= s.size()) return Kind::End;
    switch (s[pos]) {
      case '{': return Kind::Object;
      case '[': return Kind::Array;
      case '"': return Kind::String;
      case 't': return Kind::True;
      case 'f': return Kind::False;
      case 'n': return Kind::Null;
      case '-': case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': return Kind::Number;
      default: return Kind::Bad;
    }
  }
  void Literal(std::string_view word) {
    if (s.substr(pos, word.size()) != word) SyntaxError("invalid literal");
    pos += word.size();
  }
  void Enter() {
    if (++depth > kMaxDepth) SyntaxError("nesting deeper than 64 levels");
  }

  // Number token at pos; tells whether it has a fraction or an exponent.
  std::string_view NumberToken(bool& integral) {
    size_t start = pos;
    auto digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    if (s[pos] == '-') ++pos;
    if (!digit(pos)) SyntaxError("invalid number");
    if (s[pos] == '0') {
      ++pos;
      if (digit(pos)) SyntaxError("leading zero in number");
    } else {
      while (digit(pos)) ++pos;
    }
    integral = true;
    if (pos < s.size() && s[pos] == '.') {
      integral = false;
      ++pos;
      if (!digit(pos)) SyntaxError("invalid number");
      while (digit(pos)) ++pos;
    }
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
      integral = false;
      ++pos;
      if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
      if (!digit(pos)) SyntaxError("invalid number");
      while (digit(pos)) ++pos;
    }
    return s.substr(start, pos - start);
  }

  int Hex4() {
    if (pos + 4 > s.size()) SyntaxError("invalid \\u escape");
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[pos++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else { --pos; SyntaxError("invalid \\u escape"); }
    }
    return v;
  }

  // Reads a string at pos (the opening quote) into out.
  void String(std::string& out) {
    out.clear();
    ++pos;
    for (;;) {
      size_t run = pos;
      while (run < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(s.data() + pos, run - pos);
      pos = run;
      if (pos >= s.size()) SyntaxError("unterminated string");
      unsigned char c = static_cast<unsigned char>(s[pos]);
      if (c == '"') {
        ++pos;
        return;
      }
      if (c < 0x20) SyntaxError("control character in string");
      if (c >= 0x80) {
        size_t at = pos;
        char32_t cp = NextCodePoint(s, pos);
        if (cp == 0xFFFD && !(pos - at == 3 && s.substr(at, 3) == "\xEF\xBF\xBD")) {
          pos = at;
          SyntaxError("invalid UTF-8 in string");
        }
        out.append(s.data() + at, pos - at);
        continue;
      }
      // Escape.
      ++pos;
      if (pos >= s.size()) SyntaxError("unterminated string");
      char e = s[pos++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          char32_t u = static_cast<char32_t>(Hex4());
          if (u >= 0xDC00 && u <= 0xDFFF) SyntaxError("unpaired surrogate in string");
          if (u >= 0xD800 && u <= 0xDBFF) {
            if (pos + 2 > s.size() || s[pos] != '\\' || s[pos + 1] != 'u')
              SyntaxError("unpaired surrogate in string");
            pos += 2;
            char32_t lo = static_cast<char32_t>(Hex4());
            if (lo < 0xDC00 || lo > 0xDFFF) SyntaxError("unpaired surrogate in string");
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          }
          AppendUtf8(out, u);
          break;
        }
        default:
          --pos;
          SyntaxError("invalid escape in string");
      }
    }
  }

  // Skips one well-formed value of any kind.
  void Skip() {
    std::string scratch;
    switch (Peek()) {
      case Kind::Object:
        Enter();
        ++pos;
        SkipWs();
        if (pos < s.size() && s[pos] == '}') {
          ++pos;
          break;
        }
        for (;;) {
          if (Peek() != Kind::String) SyntaxError("expected a member name");
          String(scratch);
          SkipWs();
          if (pos >= s.size() || s[pos] != ':') SyntaxError("expected ':'");
          ++pos;
          Skip();
          SkipWs();
          if (pos < s.size() && s[pos] == ',') { ++pos; continue; }
          if (pos < s.size() && s[pos] == '}') { ++pos; break; }
          SyntaxError("expected ',' or '}'");
        }
        break;
      case Kind::Array:
        Enter();
        ++pos;
        SkipWs();
        if (pos < s.size() && s[pos] == ']') {
          ++pos;
          break;
        }
        for (;;) {
          Skip();
          SkipWs();
          if (pos < s.size() && s[pos] == ',') { ++pos; continue; }
          if (pos < s.size() && s[pos] == ']') { ++pos; break; }
          SyntaxError("expected ',' or ']'");
        }
        break;
      case Kind::String: String(scratch); return;
      case Kind::Number: { bool i; NumberToken(i); return; }
      case Kind::True: Literal("true"); return;
      case Kind::False: Literal("false"); return;
      case Kind::Null: Literal("null"); return;
      case Kind::End: SyntaxError("unexpected end of text");
      default: SyntaxError("unexpected character");
    }
    --depth;
  }

  // ---- typed values

  void Value(bool& v) {
    Kind k = Peek();
    if (k == Kind::True) { Literal("true"); v = true; }
    else if (k == Kind::False) { Literal("false"); v = false; }
    else WrongKind("true or false");
  }
  template <class I>
  void Integer(I& v) {
    if (Peek() != Kind::Number) WrongKind("an integer");
    size_t at = pos;
    bool integral;
    std::string_view t = NumberToken(integral);
    if (!integral) { pos = at; Fail("expected an integer without fraction or exponent, got " + Excerpt(t) + " at offset " + std::to_string(at)); }
    I x{};
    auto r = std::from_chars(t.data(), t.data() + t.size(), x);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size())
      Fail("integer " + Excerpt(t) + " out of range at offset " + std::to_string(at));
    v = x;
  }
  void Value(int32_t& v) { Integer(v); }
  void Value(int64_t& v) { Integer(v); }
  void Value(double& v) {
    if (Peek() != Kind::Number) WrongKind("a number");
    size_t at = pos;
    bool integral;
    std::string_view t = NumberToken(integral);
    double x = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), x);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(x))
      Fail("number " + Excerpt(t) + " out of range at offset " + std::to_string(at));
    v = x;
  }
  void Value(std::string& v) {
    if (Peek() != Kind::String) WrongKind("a string");
    String(v);
  }
  template <class T>
  void Value(std::optional<T>& v) {
    if (Peek() == Kind::Null) {
      Literal("null");
      v.reset();
      return;
    }
    Value(v.emplace());  // a repeated member replaces the earlier one
  }
  template <class T>
  void Value(std::vector<T>& v) {
    if (Peek() != Kind::Array) WrongKind("an array");
    Enter();
    ++pos;
    v.clear();
    SkipWs();
    if (pos < s.size() && s[pos] == ']') {
      ++pos;
      --depth;
      return;
    }
    for (;;) {
      try {
        Value(v.emplace_back());
      } catch (Failure& f) {
        f.path.insert(0, "[" + std::to_string(v.size() - 1) + "]");
        throw;
      }
      SkipWs();
      if (pos < s.size() && s[pos] == ',') { ++pos; continue; }
      if (pos < s.size() && s[pos] == ']') { ++pos; break; }
      SyntaxError("expected ',' or ']'");
    }
    --depth;
  }
  // Calls fn(name) for each member of an object at pos; fn reads the value.
  template <class Fn>
  void Object(Fn&& fn) {
    Enter();
    ++pos;
    SkipWs();
    if (pos < s.size() && s[pos] == '}') {
      ++pos;
      --depth;
      return;
    }
    std::string name;
    for (;;) {
      if (Peek() != Kind::String) SyntaxError("expected a member name");
      String(name);
      SkipWs();
      if (pos >= s.size() || s[pos] != ':') SyntaxError("expected ':'");
      ++pos;
      fn(name);
      SkipWs();
      if (pos < s.size() && s[pos] == ',') { ++pos; continue; }
      if (pos < s.size() && s[pos] == '}') { ++pos; break; }
      SyntaxError("expected ',' or '}'");
    }
    --depth;
  }
  void Value(TextMap& m) {
    if (Peek() != Kind::Object) WrongKind("an object");
    m.clear();
    Object([&](const std::string& name) {
      try {
        Text value;
        Value(value);
        m.emplace_back(name, std::move(value));
      } catch (Failure& f) {
        f.path.insert(0, "." + Excerpt(name));
        throw;
      }
    });
  }
  template <Record T>
  void Value(T& r) {
    if (Peek() != Kind::Object) WrongKind("an object");
    Object([&](const std::string& name) { Member(r, name, std::make_index_sequence<Members<T>::count>()); });
  }
  template <class T, size_t... I>
  void Member(T& r, std::string_view name, std::index_sequence<I...>) {
    bool matched = (MemberAt<I>(r, name) || ...);
    if (!matched) Skip();
  }
  template <size_t I, class T>
  bool MemberAt(T& r, std::string_view name) {
    const auto& f = std::get<I>(Members<T>::fields);
    if (f.name != name) return false;
    try {
      Value(r.*(f.member));
    } catch (Failure& fl) {
      fl.path.insert(0, "." + std::string(f.name));
      throw;
    }
    return true;
  }
};

template <class T>
T ReadDocument(std::string_view text) {
  Reader rd{text};
  try {
    rd.SkipWs();
    if (rd.pos >= text.size()) Fail("empty document");
    T value{};
    if constexpr (IsOptional<T>::value) {
      rd.Value(value);
    } else {
      if (rd.Peek() == Kind::Null) Fail("the document is null");
      rd.Value(value);
    }
    rd.SkipWs();
    if (rd.pos != text.size()) rd.SyntaxError("unexpected text after the document");
    return value;
  } catch (Failure& f) {
    throw JsonError(std::string(TypeName<T>()) + f.path + ": " + f.what);
  }
}

}  // namespace

namespace Json {
template <class T>
std::string Write(const T& value) {
  return WriteDocument<JsonContext>(value);
}
template <class T>
T Read(std::string_view utf8) {
  return ReadDocument<T>(utf8);
}
}  // namespace Json

namespace UiJson {
template <class T>
std::string Write(const T& value) {
  return WriteDocument<UiContext>(value);
}
}  // namespace UiJson

// The types each context covers; no other type links.
#define VZ_JSON_RECORD(T)                                          \
  template std::string Json::Write<T>(const T&);                   \
  template std::string Json::Write<std::optional<T>>(const std::optional<T>&); \
  template T Json::Read<T>(std::string_view);                      \
  template std::optional<T> Json::Read<std::optional<T>>(std::string_view);
VZ_JSON_RECORD(Account)
VZ_JSON_RECORD(Artifact)
VZ_JSON_RECORD(ArtImport)
VZ_JSON_RECORD(ArtMeta)
VZ_JSON_RECORD(ArtSection)
VZ_JSON_RECORD(BeatIn)
VZ_JSON_RECORD(BeatOut)
VZ_JSON_RECORD(GameReport)
VZ_JSON_RECORD(Payload)
VZ_JSON_RECORD(ProbeReq)
VZ_JSON_RECORD(RegisterIn)
VZ_JSON_RECORD(RegisterOut)
VZ_JSON_RECORD(Rules)
VZ_JSON_RECORD(Saved)
VZ_JSON_RECORD(SecState)
VZ_JSON_RECORD(Update)
#undef VZ_JSON_RECORD

#define VZ_JSON_VALUE(T) template std::string Json::Write<T>(const T&);
VZ_JSON_VALUE(bool)
VZ_JSON_VALUE(std::optional<bool>)
VZ_JSON_VALUE(double)
VZ_JSON_VALUE(int32_t)
VZ_JSON_VALUE(std::optional<int32_t>)
VZ_JSON_VALUE(int64_t)
VZ_JSON_VALUE(std::optional<int64_t>)
VZ_JSON_VALUE(Text)
VZ_JSON_VALUE(TextList)
VZ_JSON_VALUE(TextMap)
VZ_JSON_VALUE(std::vector<int32_t>)
#undef VZ_JSON_VALUE

#define VZ_UI_TYPE(T) template std::string UiJson::Write<T>(const T&);
VZ_UI_TYPE(UiState)
VZ_UI_TYPE(std::optional<UiState>)
VZ_UI_TYPE(UiSteam)
VZ_UI_TYPE(std::optional<UiSteam>)
VZ_UI_TYPE(Account)
VZ_UI_TYPE(std::optional<Account>)
VZ_UI_TYPE(Probe::Feature)
VZ_UI_TYPE(std::optional<Probe::Feature>)
VZ_UI_TYPE(std::vector<Probe::Feature>)
#undef VZ_UI_TYPE
