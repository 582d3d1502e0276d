/*
 * Checks on a fake clock when TickCache::Get runs its maker again and when it returns the kept
 * value, an empty optional included.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/tick_cache.h"

namespace {

class TickCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::SetFake(1'000'000); }
  void TearDown() override { Clock::UseReal(); }
};

TEST_F(TickCacheTest, KeepsItsValueForItsAgeCountedFromTheEndOfTheWork) {
  TickCache<std::optional<std::string>> cache(2000);
  int made = 0;
  auto make = [&] {
    ++made;
    Clock::Advance(500);  // the work takes time: the age counts from its end
    return made == 1 ? std::optional<std::string>() : std::optional<std::string>("76561198000000001");
  };
  EXPECT_EQ(cache.Get(make), std::nullopt);  // the first call works, and none is a value
  EXPECT_EQ(made, 1);
  // The work ended at 1,000,500, so the value lasts through 1,002,499; counted from its start it
  // would be too old by now.
  Clock::Advance(1999);
  EXPECT_EQ(cache.Get(make), std::nullopt);
  EXPECT_EQ(made, 1);
  Clock::Advance(1);  // 2000 ms old: done again
  EXPECT_EQ(cache.Get(make), "76561198000000001");
  EXPECT_EQ(made, 2);
  cache.Clear();
  cache.Get(make);
  EXPECT_EQ(made, 3);
}

TEST_F(TickCacheTest, FirstCallWorksWhateverTheTick) {
  // An unset stamp taken as 0 would make ticks 0 and 5 look fresh for 120000 ms and skip the first
  // work.
  for (int64_t tick : {int64_t{0}, int64_t{5}, int64_t{-5000}}) {
    Clock::SetFake(tick);
    TickCache<int> cache(120000);
    int made = 0;
    EXPECT_EQ(cache.Get([&] { return ++made; }), 1) << tick;
    EXPECT_EQ(cache.Get([&] { return ++made; }), 1) << tick;
  }
}

}  // namespace
