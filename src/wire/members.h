/*
 * Pairs each record's JSON names with pointers to its members, all at compile time. A VZ_RECORD
 * line specialises Members for one type and each VZ_M in it makes one Field, so generic code can
 * walk the fields tuple and reach a member through its pointer. CountFields counts the members of
 * the struct itself and a static_assert compares the two numbers, so a member added to a listed
 * struct without an entry stops the build.
 */
#pragma once
// The one description of every record: its members in declaration order,
// each with its JSON name. The JSON writers and readers are generated from
// these tables.
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "wire/records.h"

namespace Wire {

template <class C, class M>
struct Field {
  std::string_view name;
  M C::*member;
  using Type = M;
};
// Lets Field{"signed", &Self::signed_} deduce both the record and the member type from the
// pointer.
template <class C, class M>
Field(std::string_view, M C::*) -> Field<C, M>;

// Members<T>::name and Members<T>::fields for every record type.
template <class T>
struct Members;

// False for a type without a table: the primary Members template is only declared, so naming its
// fields is ill-formed.
template <class T>
concept Record = requires { Members<T>::fields; };

// Number of members of an aggregate, to check each table against its record.
namespace detail {
// Claims to convert to whatever type a member has. The operator needs no body, as it is used only
// inside an unevaluated requires.
struct AnyArg {
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, AnyArg>)
  operator U() const;
};
// Tries one more initialiser until the braces no longer compile. Account accepts one to four
// AnyArg values and refuses a fifth, so the result is 4.
template <class T, class... A>
constexpr std::size_t CountFields() {
  if constexpr (requires { T{A{}..., AnyArg{}}; })
    return CountFields<T, A..., AnyArg>();
  else
    return sizeof...(A);
}
}  // namespace detail

// The JSON name is the member's identifier, spelled exactly. A name that is a C++ keyword needs a
// Field written out, as ArtMeta does for "signed".
#define VZ_M(x) ::Wire::Field{#x, &Self::x}
// The assertion compares counts only; the order of the entries has to be kept equal to the struct
// by hand.
#define VZ_RECORD(T, ...)                                                        \
  template <>                                                                    \
  struct Members<T> {                                                            \
    using Self = T;                                                              \
    static constexpr std::string_view name = #T;                                 \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__);                 \
    static constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;    \
  };                                                                             \
  static_assert(Members<T>::count == detail::CountFields<T>(),                   \
                "member table of " #T " does not list every member");

VZ_RECORD(Account, VZ_M(nickname), VZ_M(avatar), VZ_M(since), VZ_M(steam))
VZ_RECORD(Update, VZ_M(version), VZ_M(sha256), VZ_M(url), VZ_M(sig))
VZ_RECORD(ProbeReq, VZ_M(o), VZ_M(l), VZ_M(s))
VZ_RECORD(Rules, VZ_M(v), VZ_M(domains), VZ_M(files), VZ_M(hashes), VZ_M(devices))
VZ_RECORD(Saved, VZ_M(deviceId), VZ_M(key), VZ_M(tpm))
VZ_RECORD(RegisterIn, VZ_M(publicKey), VZ_M(fingerprint), VZ_M(version))
VZ_RECORD(RegisterOut, VZ_M(deviceId), VZ_M(error))
VZ_RECORD(BeatIn, VZ_M(deviceId), VZ_M(nonce), VZ_M(payload), VZ_M(sig))
VZ_RECORD(BeatOut, VZ_M(nonce), VZ_M(every), VZ_M(status), VZ_M(ban), VZ_M(error),
          VZ_M(login), VZ_M(account), VZ_M(update), VZ_M(rules), VZ_M(probe), VZ_M(shot),
          VZ_M(gf), VZ_M(req), VZ_M(rekeyed))
VZ_RECORD(SecState, VZ_M(sb), VZ_M(tpm), VZ_M(hvci), VZ_M(ts), VZ_M(dbg), VZ_M(dma))
VZ_RECORD(GameReport, VZ_M(b), VZ_M(f), VZ_M(u))
VZ_RECORD(ArtSection, VZ_M(name), VZ_M(vsize), VZ_M(rsize), VZ_M(entropy), VZ_M(flags))
VZ_RECORD(ArtImport, VZ_M(dll), VZ_M(funcs))
VZ_RECORD(ArtMeta, VZ_M(name), VZ_M(where), VZ_M(size), ::Wire::Field{"signed", &Self::signed_},
          VZ_M(company), VZ_M(product), VZ_M(description), VZ_M(original), VZ_M(fileVersion),
          VZ_M(machine), VZ_M(dll), VZ_M(subsystem), VZ_M(built), VZ_M(entrySection),
          VZ_M(dotnet), VZ_M(tls), VZ_M(overlay), VZ_M(sections), VZ_M(imports),
          VZ_M(exportCount), VZ_M(exports))
VZ_RECORD(Artifact, VZ_M(sha), VZ_M(kind), VZ_M(meta))
VZ_RECORD(Payload, VZ_M(steam), VZ_M(cs2), VZ_M(v), VZ_M(lan), VZ_M(flags), VZ_M(act),
          VZ_M(rv), VZ_M(mc), VZ_M(mi), VZ_M(pr), VZ_M(gf), VZ_M(sec), VZ_M(bl), VZ_M(sh),
          VZ_M(art), VZ_M(kt), VZ_M(nk), VZ_M(nks), VZ_M(cp))
VZ_RECORD(Probe::Feature, VZ_M(key), VZ_M(name), VZ_M(ok), VZ_M(required))
VZ_RECORD(UiSteam, VZ_M(id), VZ_M(name), VZ_M(avatar))
VZ_RECORD(UiState, VZ_M(status), VZ_M(ban), VZ_M(steam), VZ_M(cs2), VZ_M(online),
          VZ_M(lastBeat), VZ_M(beats), VZ_M(registered), VZ_M(cpu), VZ_M(mem),
          VZ_M(version), VZ_M(account), VZ_M(waitingLogin), VZ_M(security))

#undef VZ_RECORD
#undef VZ_M

}  // namespace Wire
