#include <gtest/gtest.h>

#include <vector>

#include "base/scoped.h"

namespace {

std::vector<int> closed;
void CloseFake(int h) { closed.push_back(h); }
constexpr bool NotMinusOne(int h) { return h != -1; }
using Owner = Scoped<int, CloseFake>;                        // 0 is no handle
using FdOwner = Scoped<int, CloseFake, NotMinusOne, -1>;     // -1 is no handle

TEST(Scoped, ClosesEachHandleOnceWhateverHappensToTheOwner) {
  closed.clear();
  {
    Owner a(7);
    Owner b(std::move(a));  // moved: only b closes
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    Owner c(9);
    c = std::move(b);  // c's 9 closes now, 7 moves over
    EXPECT_EQ(closed, std::vector<int>{9});
    c.Reset(11);  // 7 closes
    *c.Out() = 12;  // 11 closes, then the new handle is owned
    EXPECT_EQ(c.Get(), 12);
    Owner d(13);
    EXPECT_EQ(d.Release(), 13);  // given up: never closed
    Owner none;
  }
  EXPECT_EQ(closed, (std::vector<int>{9, 7, 11, 12}));
}

TEST(Scoped, AnOwnInvalidValue) {
  closed.clear();
  {
    FdOwner zero(0);  // descriptor 0 is a handle here
    FdOwner none;
    EXPECT_TRUE(zero);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Get(), -1);
  }
  EXPECT_EQ(closed, std::vector<int>{0});
}

}  // namespace
