#include <gtest/gtest.h>

#include "site/beat_loop.h"

using Program::BeatBalloonDue;
using Program::BeatTrayText;
using Program::BeatWaitMs;

TEST(BeatLoop, TrayTextTable) {
  using O = std::optional<std::string>;
  struct Case {
    bool ok;
    int failures;
    O status, ban;
    const char* text;
  } cases[] = {
      {true, 0, "ok", {}, "работает"},
      {true, 0, "no_steam", {}, "запустите Steam"},
      {true, 0, "banned", "читы", "ПК заблокирован: читы"},
      {true, 0, "banned", {}, "ПК заблокирован"},
      {true, 0, "outdated", {}, "устарел — скачайте новую версию на сайте"},
      {true, 0, {}, {}, "подключение…"},
      {true, 0, "wrong_steam", {}, "wrong_steam"},
      {true, 0, "OK", {}, "OK"},  // statuses compare exactly
      {false, 1, "ok", {}, "работает"},
      {false, 2, "ok", {}, "работает"},
      {false, 3, "ok", {}, "нет связи с сайтом Velk Vuziv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BeatTrayText(c.ok, c.failures, c.status, c.ban, "Velk Zintor — работает"), c.text)
        << c.ok << " " << c.failures << " " << c.status.value_or("none");
}

TEST(BeatLoop, BalloonRule) {
  EXPECT_TRUE(BeatBalloonDue("banned", 0, false, "ПК заблокирован"));
  EXPECT_TRUE(BeatBalloonDue("outdated", 1, false, "x"));
  EXPECT_TRUE(BeatBalloonDue("no_steam", 0, false, "запустите Steam"));
  EXPECT_TRUE(BeatBalloonDue("ok", 3, false, "нет связи с сайтом Velk Vuziv"));
  EXPECT_FALSE(BeatBalloonDue("ok", 2, false, "работает"));
  EXPECT_TRUE(BeatBalloonDue("ok", 0, true, "работает"));  // recovery after a warning
  EXPECT_FALSE(BeatBalloonDue("ok", 0, false, "работает"));
  EXPECT_FALSE(BeatBalloonDue("wrong_steam", 0, true, "wrong_steam"));
}

TEST(BeatLoop, Waits) {
  // ok, then four failures: interval, 10, 15, 20, 25 s; then 30 s.
  EXPECT_EQ(BeatWaitMs(true, 0, true, false, 7), 7000);
  const int64_t backoff[] = {10000, 15000, 20000, 25000, 30000, 30000};
  for (int f = 1; f <= 6; ++f) EXPECT_EQ(BeatWaitMs(false, f, true, false, 7), backoff[f - 1]) << f;
  EXPECT_EQ(BeatWaitMs(true, 0, false, true, 7), 300);   // no status yet
  EXPECT_EQ(BeatWaitMs(true, 0, true, true, 7), 2000);   // a login is awaited
}
