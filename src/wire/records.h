#pragma once
// Records exchanged with the site, stored on disk and shown in the window.
// Members carry their JSON names and stand in JSON order. Text, lists, maps
// and nested records may be none (std::optional); plain bools and numbers
// always have a value (default none, false or 0, so a record can be built
// from its leading members or by designated members). Text is UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using Text = std::optional<std::string>;
// A list of text whose elements may be none (written and read as null).
using TextList = std::vector<Text>;
// A map from text to text, entries kept in insertion order.
using TextMap = std::vector<std::pair<std::string, Text>>;

// The site account linked to this device.
struct Account {
  Text nickname{};
  Text avatar{};
  Text since{};
  Text steam{};
};

// An offered release.
struct Update {
  Text version{};
  Text sha256{};
  Text url{};
  Text sig{};
};

// A self-check request.
struct ProbeReq {
  int64_t o = 0;
  int32_t l = 0;
  Text s{};
};

// The site's rules ("rules.json", or inside a beat answer).
struct Rules {
  Text v{};
  std::optional<TextList> domains{};
  std::optional<TextList> files{};
  std::optional<TextList> hashes{};
  std::optional<TextList> devices{};
};

// The content of "device.json".
struct Saved {
  Text deviceId{};
  Text key{};
  bool tpm = false;
};

struct RegisterIn {
  Text publicKey{};
  Text fingerprint{};
  Text version{};
};

struct RegisterOut {
  Text deviceId{};
  Text error{};
};

struct BeatIn {
  Text deviceId{};
  Text nonce{};
  Text payload{};  // JSON text of a Payload
  Text sig{};
};

struct BeatOut {
  Text nonce{};
  std::optional<int32_t> every{};
  Text status{};
  Text ban{};
  Text error{};
  Text login{};
  std::optional<Account> account{};
  std::optional<Update> update{};
  std::optional<Rules> rules{};
  std::optional<ProbeReq> probe{};
  Text shot{};
  std::optional<bool> gf{};
  std::optional<TextList> req{};
  std::optional<bool> rekeyed{};
};

// Windows protection flags of a report.
struct SecState {
  bool sb = false;
  bool tpm = false;
  bool hvci = false;
  bool ts = false;
  bool dbg = false;
  bool dma = false;
};

// Game-file report.
struct GameReport {
  Text b{};
  std::optional<TextMap> f{};
  std::optional<TextList> u{};
};

// Evidence about a flagged file.
struct ArtSection {
  Text name{};
  int64_t vsize = 0;
  int64_t rsize = 0;
  double entropy = 0;
  Text flags{};
};

struct ArtImport {
  Text dll{};
  std::optional<TextList> funcs{};
};

struct ArtMeta {
  Text name{};
  Text where{};
  int64_t size = 0;
  bool signed_ = false;  // JSON "signed"
  Text company{};
  Text product{};
  Text description{};
  Text original{};
  Text fileVersion{};
  Text machine{};
  std::optional<bool> dll{};
  Text subsystem{};
  Text built{};
  Text entrySection{};
  std::optional<bool> dotnet{};
  std::optional<bool> tls{};
  std::optional<int64_t> overlay{};
  std::optional<std::vector<ArtSection>> sections{};
  std::optional<std::vector<ArtImport>> imports{};
  std::optional<int32_t> exportCount{};
  std::optional<TextList> exports{};
};

struct Artifact {
  Text sha{};
  Text kind{};
  std::optional<ArtMeta> meta{};
};

// The signed report of one beat.
struct Payload {
  Text steam{};
  bool cs2 = false;
  Text v{};
  std::optional<TextList> lan{};
  std::optional<TextList> flags{};
  Text act{};
  Text rv{};
  std::optional<int64_t> mc{};
  std::optional<int64_t> mi{};
  Text pr{};
  std::optional<GameReport> gf{};
  std::optional<SecState> sec{};
  std::optional<bool> bl{};
  Text sh{};
  std::optional<std::vector<Artifact>> art{};
  Text kt{};
  Text nk{};
  Text nks{};
  std::optional<std::vector<int32_t>> cp{};
};

namespace Probe {
// One recommended Windows protection.
struct Feature {
  Text key{};
  Text name{};
  bool ok = false;
  bool required = false;
};
// The system's code-integrity options (not sent as they are: the report
// carries two of them in SecState).
struct CodeIntegrity {
  bool enabled = false;      // kernel-mode code integrity is on
  bool testSigning = false;  // test-signed drivers load
  bool kernelDebug = false;  // kernel debugging is enabled
};
}  // namespace Probe

// The Steam account signed in on this PC, as the window shows it.
struct UiSteam {
  Text id{};
  Text name{};
  bool avatar = false;
};

// One snapshot of the window state.
struct UiState {
  Text status{};
  Text ban{};
  std::optional<UiSteam> steam{};
  bool cs2 = false;
  bool online = false;
  std::optional<int32_t> lastBeat{};
  int32_t beats = 0;
  bool registered = false;
  std::optional<double> cpu{};
  double mem = 0;
  Text version{};
  std::optional<Account> account{};
  bool waitingLogin = false;
  std::optional<std::vector<Probe::Feature>> security{};
};
