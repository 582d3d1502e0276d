#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/shared.h"

namespace {

TEST(Shared, CompareExchangeReplacesOnlyTheExpectedValue) {
  Shared<std::optional<std::string>> s(std::string("logout"));
  EXPECT_FALSE(s.CompareExchange(std::string("login"), std::nullopt));
  EXPECT_EQ(s.Get(), "logout");
  EXPECT_TRUE(s.CompareExchange(std::string("logout"), std::nullopt));
  EXPECT_EQ(s.Get(), std::nullopt);
  EXPECT_EQ(s.Exchange(std::string("login")), std::nullopt);
  EXPECT_EQ(s.Get(), "login");
}

TEST(Shared, RacingThreadsNeverWinTheSameValue) {
  // Each thread moves the counter from the value it read to the next one;
  // every value is won exactly once, so the wins add up to the count.
  constexpr int kCount = 20000;
  Shared<int> counter(0);
  auto run = [&](int& wins) {
    for (int v = counter.Get(); v < kCount; v = counter.Get())
      if (counter.CompareExchange(v, v + 1)) ++wins;
  };
  int a = 0, b = 0;
  std::thread t1(run, std::ref(a)), t2(run, std::ref(b));
  t1.join();
  t2.join();
  EXPECT_EQ(counter.Get(), kCount);
  EXPECT_EQ(a + b, kCount);
}

}  // namespace
