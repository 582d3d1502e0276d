// A GoogleTest program for the tests of the test harness itself: each test
// is run alone (--gtest_filter) and ends the way its name says. Under Wine
// the harness must fail the ones that crash, end early or hang.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

TEST(Probe, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(Probe, IllegalInstruction) { __builtin_trap(); }  // ud2 on x86-64

TEST(Probe, EndsEarly) { std::_Exit(0); }

TEST(Probe, Hangs) { std::this_thread::sleep_for(std::chrono::hours(1)); }
