/*
 * Keeps the current rules as an immutable snapshot behind an atomic shared pointer. Apply builds a
 * complete new snapshot, swaps it in under the lock, then writes the file and wakes the waiting
 * thread. The free functions forward to one process-wide store, except LoadRules, which reads the
 * file afresh. Findings takes the same lock as the store.
 */
#include "site/sweep.h"

#include <chrono>
#include <thread>

#include "base/error.h"
#include "base/fs.h"
#include "base/program.h"
#include "base/text.h"
#include "base/thread.h"
#include "wire/charset.h"
#include "wire/json.h"

namespace Sweep {

namespace {

TextList Lowered(const TextList& list, const char* what) {
  TextList out;
  out.reserve(list.size());
  for (const Text& entry : list) {
    if (!entry) throw FormatError(std::string("rules: ") + what + " holds null");
    out.emplace_back(LowerInvariant(*entry));
  }
  return out;
}

const TextList& Required(const std::optional<TextList>& list, const char* what) {
  if (!list) throw FormatError(std::string("rules: ") + what + " missing");
  return *list;
}

}  // namespace

RulesStore::RulesStore(std::string file) : file_(std::move(file)) {
  current_.store(std::make_shared<const Rules>(Load(file_)));
}

Rules RulesStore::Empty() { return Rules{"", TextList{}, TextList{}, TextList{}, std::nullopt}; }

Rules RulesStore::Load(const std::string& file) {
  try {
    // Reading into an optional lets a JSON null arrive as none, which then falls through to
    // Empty().
    if (auto rules = Json::Read<std::optional<Rules>>(ReadStoredText(file))) return *rules;
  } catch (...) {
  }
  return Empty();
}

Text RulesStore::Version() const {
  // No lock is taken: the temporary pointer keeps the snapshot alive until v is copied, even if
  // Apply swaps in another one meanwhile.
  Text v = current_.load()->v;
  if (v && v->empty()) return std::nullopt;
  return v;
}

std::set<std::string> RulesStore::Hashes() const {
  // The loop below holds a reference into the snapshot but no pointer that owns it, so this lock
  // is what stops Apply from replacing and freeing the rules midway.
  std::lock_guard hold(lock_);
  std::set<std::string> out;
  if (const auto& hashes = current_.load()->hashes)
    for (const Text& h : *hashes)
      if (h) out.insert(*h);
  return out;
}

Rules RulesStore::Current() const {
  std::lock_guard hold(lock_);
  return *current_.load();
}

void RulesStore::Apply(const Rules& received) {
  // Everything that can reject the rules runs here, before the swap, so a throw leaves memory,
  // file and Wake untouched. Missing devices become an empty list, while the other three lists
  // must be present.
  auto next = std::make_shared<const Rules>(Rules{
      received.v,
      Lowered(Required(received.domains, "domains"), "domains"),
      Lowered(Required(received.files, "files"), "files"),
      Lowered(Required(received.hashes, "hashes"), "hashes"),
      Lowered(received.devices.value_or(TextList{}), "devices"),
  });
  {
    std::lock_guard hold(lock_);
    current_.store(next);
  }
  // Memory already holds the new rules, so a failed write costs only persistence: the next start
  // loads whatever the file then holds.
  try {
    WriteStoredText(file_, Json::Write(*next));
  } catch (...) {
  }
  // Set after the swap, so a thread woken by it loads the new rules.
  Wake.Set();
}

RulesStore& Store() {
  static RulesStore store(JoinPath(Program::Dir(), "rules.json"));
  return store;
}

Rules LoadRules() { return RulesStore::Load(JoinPath(Program::Dir(), "rules.json")); }
Text RulesVersion() { return Store().Version(); }
std::set<std::string> RuleHashes() { return Store().Hashes(); }
void ApplyRules(const Rules& rules) { Store().Apply(rules); }
AutoResetEvent& Wake() { return Store().Wake; }

// The sweep itself is not part of this client: its thread waits for new
// rules and finds nothing, so the four finding collections stay empty.
namespace {
std::vector<std::string> dnsFindings, folderFindings, fileFindings, deviceFindings;
}

void Start() {
  std::thread([] {
    NameThisThread("sweep");
    LowestPriorityForThisThread();
    for (;;) Wake().Wait(std::chrono::minutes(10));
  }).detach();
}

std::vector<std::string> Findings() {
  std::lock_guard hold(Store().Lock());
  std::vector<std::string> out;
  for (const auto* list : {&dnsFindings, &folderFindings, &fileFindings, &deviceFindings})
    out.insert(out.end(), list->begin(), list->end());
  return out;
}

}  // namespace Sweep
