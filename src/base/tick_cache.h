#pragma once
// A short-lived cache: a value and the tick count at which it was stored.
// Get gives the stored value while it is younger than the cache's age,
// otherwise does the work, stores its result with the tick read after the
// work and gives it. The pair is replaced whole without a lock, so two
// callers may refresh at the same time; the last one wins. At first there
// is no value, so the first Get does the work.
#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "base/shared.h"

template <class T>
class TickCache {
 public:
  explicit TickCache(int64_t maxAgeMs) : maxAge_(maxAgeMs) {}

  template <class Make>
  T Get(Make&& make) {
    std::shared_ptr<const Entry> e = entry_.Ptr();
    if (e->value && Clock::Tick() - e->at < maxAge_) return *e->value;
    T fresh = make();
    entry_.Set(Entry{fresh, Clock::Tick()});
    return fresh;
  }
  // Drops the stored value: the next Get does the work.
  void Clear() { entry_.Set(Entry{}); }

 private:
  struct Entry {
    std::optional<T> value;
    int64_t at = 0;
  };
  const int64_t maxAge_;
  Shared<Entry> entry_;
};
