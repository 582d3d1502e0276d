#pragma once
// The rules store: the site's last rules, kept in memory for the sweep and
// in "rules.json" across runs; and the sweep's thread and findings.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/event.h"
#include "wire/records.h"

namespace Sweep {

class RulesStore {
 public:
  // Loads the rules of `file` (LoadRules).
  explicit RulesStore(std::string file);
  RulesStore(const RulesStore&) = delete;
  RulesStore& operator=(const RulesStore&) = delete;

  // v "", three empty lists, devices none.
  static Rules Empty();
  // The rules in the file as they are; Empty() when it is missing,
  // unreadable, not valid or null.
  static Rules Load(const std::string& file);

  // The version held; none when it is none or empty.
  Text Version() const;
  // The digests held, compared exactly.
  std::set<std::string> Hashes() const;
  // The rules held, taken under the lock.
  Rules Current() const;
  // Makes received rules current with their entries lower-cased and devices
  // a list, rewrites the file (a write error is ignored) and sets Wake.
  // Rules without domains, files or hashes, or with a none entry, throw
  // FormatError and change nothing.
  void Apply(const Rules& received);

  // Set whenever new rules were applied; the sweep waits on it.
  AutoResetEvent Wake;
  // Held by every read of the rules and by the sweep's findings.
  std::mutex& Lock() const { return lock_; }

 private:
  const std::string file_;
  mutable std::mutex lock_;
  std::atomic<std::shared_ptr<const Rules>> current_;
};

// The process-wide store on Program::Dir()/"rules.json", made at first use.
RulesStore& Store();
Rules LoadRules();
Text RulesVersion();
std::set<std::string> RuleHashes();
void ApplyRules(const Rules& rules);
AutoResetEvent& Wake();

// Starts the sweep's thread (lowest priority).
void Start();
// The sweep's current findings.
std::vector<std::string> Findings();

}  // namespace Sweep
