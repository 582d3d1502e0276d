/*
 * Checks the rules that turn a beat's outcome into a tray text, a balloon and a wait, then runs
 * whole passes of Program::BeatPass against a scripted site. Passes take the pushed answers in
 * order and leave their effects in program-wide holders (tray text, pending balloon, window state)
 * and in the shell's callbacks. Those holders outlive a test, so the fixture resets them first.
 * The fixture runs on the fake Clock; the wake and race tests also use real threads and real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/beat_loop.h"
#include "app/program.h"
#include "app/tray.h"
#include "app/update.h"
#include "base/clock.h"
#include "base/fs.h"
#include "site/beat_loop.h"
#include "site/site.h"
#include "support/fake_site.h"
#include "support/test_support.h"
#include "ui/state.h"
#include "wire/json.h"

using Program::BeatBalloonDue;
using Program::BeatTrayText;
using Program::BeatWaitMs;

TEST(BeatLoop, TrayTextTable) {
  using O = std::optional<std::string>;
  // Failures 1 and 2 leave the text of the status; from the third on it is the lost connection.
  // The ban reason belongs to "banned", and a status without a text of its own is shown as it
  // came.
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

// Arguments: status, failures in a row, whether a warning came before, new text. "banned",
// "outdated" and "no_steam" are due by themselves, and so is a third failure; "ok" only after a
// warning, and an unknown status not even then.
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
  // The wait is 5 s * (failures + 1), at most 30 s: one failure gives 10 s, five reach 30 s and
  // the sixth adds nothing.
  const int64_t backoff[] = {10000, 15000, 20000, 25000, 30000, 30000};
  for (int f = 1; f <= 6; ++f) EXPECT_EQ(BeatWaitMs(false, f, true, false, 7), backoff[f - 1]) << f;
  // A login is awaited here too, so the 300 ms for a status wins over the 2 s for a login.
  EXPECT_EQ(BeatWaitMs(true, 0, false, true, 7), 300);   // no status yet
  EXPECT_EQ(BeatWaitMs(true, 0, true, true, 7), 2000);   // a login is awaited
}

// The wake event cuts the loop's wait short: a sign-out (as a sign-in) sets
// it, from another thread while the loop waits or before it does; several
// sets count once.
TEST(BeatLoop, WakeEndsTheWaitEarly) {
  FakeSite fake;
  fake.tpm.works = false;
  auto site = fake.Make(TempDir("beat-wake"));
  AutoResetEvent& wake = Program::Wake();
  // The event is shared by the whole program; a zero wait uses up a set left by an earlier test.
  wake.Wait(std::chrono::milliseconds(0));
  const auto start = std::chrono::steady_clock::now();
  std::thread player([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Program::Logout(*site);
  });
  EXPECT_TRUE(wake.Wait(std::chrono::minutes(10)));
  player.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5));
  Program::Logout(*site);
  Program::Logout(*site);
  EXPECT_TRUE(wake.Wait(std::chrono::minutes(10)));
  // The wait above reset the event, so the second Logout left nothing behind.
  EXPECT_FALSE(wake.Wait(std::chrono::milliseconds(20)));
}

namespace {

class BeatPassTest : public ::testing::Test {
 protected:
  // One directory serves the whole suite, so the log grows across tests and its counts are
  // compared with one taken before.
  static void SetUpTestSuite() { Program::UseDir(TempDir("beat-program")); }
  void SetUp() override {
    fake.tpm.works = false;
    site = fake.Make(TempDir("beat-pass"));
    Ui::State().Set({});
    Program::TrayText().Set("Velk Zintor — запуск");
    Program::PendingBalloon().Set(std::nullopt);
    Program::LastBalloon().Set(std::nullopt);
    shell.openUrl = [&](const std::string& url) { opened.push_back(url); };
    shell.showWindow = [&] { ++windows; };
    shell.refreshTray = [&] { ++refreshes; };
    shell.checkUpdate = [&](Site&, const Update& u) { updates.push_back(u.version.value_or("")); };
    Clock::SetFake(1'000'000);
    // The first pass registers the device and takes this answer, ahead of the answers a test
    // pushes.
    fake.api->Push(200, R"({"deviceId":"d1"})");
  }
  void TearDown() override { Clock::UseReal(); }

  int64_t Pass() { return Program::BeatPass(*site, state, shell); }
  static size_t LogCount(const std::string& prefix) {
    std::string path = JoinPath(Program::Dir(), "zintor.log");
    std::string text = FileExists(path) ? ReadFileBytes(path) : "";
    size_t n = 0;
    for (size_t p = text.find(" " + prefix); p != std::string::npos; p = text.find(" " + prefix, p + 1)) ++n;
    return n;
  }

  FakeSite fake;
  std::unique_ptr<Site> site;
  Program::BeatLoopState state;
  Program::BeatShell shell;
  std::vector<std::string> opened, updates;
  int windows = 0, refreshes = 0;
};

TEST_F(BeatPassTest, GoodBeatsThenARunOfFailures) {
  fake.api->Push(200, R"({"nonce":"n1"})");  // no status yet: again in 0.3 s
  EXPECT_EQ(Pass(), 300);
  EXPECT_EQ(Program::TrayText().Get(), "Velk Zintor — подключение…");
  EXPECT_EQ(Ui::State().Get().Status, "connecting");
  fake.api->Push(200, R"({"nonce":"n2","status":"ok","every":7})");
  EXPECT_EQ(Pass(), 7000);
  EXPECT_EQ(Program::TrayText().Get(), "Velk Zintor — работает");
  Ui::WindowState ui = Ui::State().Get();
  EXPECT_TRUE(ui.Online);
  EXPECT_TRUE(ui.Registered);
  // Beats counts answered beats only: two here, and three after five failures and one recovery.
  EXPECT_EQ(ui.Beats, 2);
  EXPECT_EQ(ui.LastBeat, Clock::UtcMs());
  EXPECT_EQ(ui.Status, "ok");

  // No scripted answers: every beat fails.
  size_t before = LogCount("отметка: ");
  const int64_t waits[] = {10000, 15000, 20000, 25000, 30000};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Pass(), waits[i]) << i;
    ui = Ui::State().Get();
    // Passes 0 and 1 are the first two failures and still show the last good state; pass 2 is the
    // third failure and turns tray, window and balloon to offline.
    if (i < 2) {
      EXPECT_EQ(Program::TrayText().Get(), "Velk Zintor — работает");
      EXPECT_TRUE(ui.Online);
      EXPECT_EQ(ui.Status, "ok");
      EXPECT_FALSE(Program::PendingBalloon().Get());
    } else {
      EXPECT_EQ(Program::TrayText().Get(), "Velk Zintor — нет связи с сайтом Velk Vuziv");
      EXPECT_FALSE(ui.Online);
      EXPECT_EQ(ui.Status, "offline");
      EXPECT_EQ(Program::PendingBalloon().Get(), "Velk Zintor — нет связи с сайтом Velk Vuziv");
    }
  }
  EXPECT_EQ(LogCount("отметка: "), before + 3);
  EXPECT_EQ(LogCount("отметка: HttpError: "), before + 3);
  // One refresh a pass: two good ones and five failures.
  EXPECT_EQ(refreshes, 7);

  // Recovery: the warning was shown, so "работает" comes as a balloon too.
  Program::LastBalloon().Set(Program::PendingBalloon().Exchange(std::nullopt));
  fake.api->Push(200, R"({"nonce":"n3","status":"ok"})");
  EXPECT_EQ(Pass(), 7000);
  EXPECT_EQ(Program::PendingBalloon().Get(), "Velk Zintor — работает");
  EXPECT_EQ(Ui::State().Get().Beats, 3);
}

TEST_F(BeatPassTest, BannedWithAndWithoutReason) {
  fake.api->Push(200, R"({"nonce":"n1","status":"banned","ban":"читы"})");
  Pass();
  EXPECT_EQ(Program::TrayText().Get(), "Velk Zintor — ПК заблокирован: читы");
  EXPECT_EQ(Program::PendingBalloon().Get(), "Velk Zintor — ПК заблокирован: читы");
  EXPECT_EQ(Ui::State().Get().Ban, "читы");
  // Without a reason the tray falls back to the bare text; the reason of the beat before is not
  // carried over.
  fake.api->Push(200, R"({"nonce":"n2","status":"banned"})");
  Pass();
  EXPECT_EQ(Program::TrayText().Get(), "Velk Zintor — ПК заблокирован");
}

TEST_F(BeatPassTest, LoginEndToEnd) {
  fake.api->Push(200, R"({"nonce":"n1","status":"logged_out"})");
  Pass();
  Program::StartLogin(*site);
  EXPECT_TRUE(Program::IsWaitingLogin(*site));
  fake.api->Push(200, R"({"nonce":"n2","status":"logged_out","login":"c-1&x"})");
  EXPECT_EQ(Pass(), 2000);  // a login is awaited
  EXPECT_NE(Json::Read<BeatIn>(fake.api->Requests().back().body).payload->find(R"("act":"login")"),
            std::string::npos);
  EXPECT_EQ(opened, (std::vector<std::string>{Site::Base() + "/zintor/login?code=c-1&x"}));
  // The code is cleared once opened, so the next beat, which brings none, opens nothing.
  EXPECT_FALSE(site->LoginCode.Get());
  fake.api->Push(200, R"({"nonce":"n3","status":"logged_out"})");
  Pass();
  EXPECT_EQ(opened.size(), 1u);  // opened once per code
  EXPECT_EQ(windows, 0);

  fake.api->Push(200, R"({"nonce":"n4","status":"ok","account":{"nickname":"Ника"}})");
  Pass();
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(Program::PendingBalloon().Get(), "Velk Zintor — вошли как Ника, Zintor работает");
  EXPECT_FALSE(Program::IsWaitingLogin(*site));
  // The account again, with no login awaited: no window, no balloon.
  Program::PendingBalloon().Set(std::nullopt);
  fake.api->Push(200, R"({"nonce":"n5","status":"ok","account":{"nickname":"Ника"}})");
  Pass();
  EXPECT_EQ(windows, 1);
  EXPECT_FALSE(Program::PendingBalloon().Get());
}

TEST_F(BeatPassTest, LoginWaitEndsAfterTenMinutes) {
  Program::StartLogin(*site);
  EXPECT_EQ(site->PendingAction.Get(), "login");
  // At 599,999 ms the login is still awaited and at 600,000 ms it is not: the deadline itself is
  // already too late.
  Clock::Advance(599999);
  EXPECT_TRUE(Program::IsWaitingLogin(*site));
  Clock::Advance(1);
  EXPECT_FALSE(Program::IsWaitingLogin(*site));
  // Replaces the login that no beat has sent yet; one action is pending at a time.
  Program::Logout(*site);
  EXPECT_EQ(site->PendingAction.Get(), "logout");
}

TEST_F(BeatPassTest, ALoginStartedWhileAnAccountArrivesIsNeverLost) {
  // The player's login lands at a different moment of each pass, from the
  // answer's arrival on. Either the pass takes it (and shows the window) or
  // it stays awaited.
  std::atomic<bool> answered{false};
  fake.api->SetHandler([&](const HttpRequest&) {
    answered = true;
    return HttpResponse{200, "application/json", R"({"nonce":"n","status":"ok","account":{"nickname":"Ника"}})"};
  });
  Pass();
  for (int i = 0; i < 400; ++i) {
    // Zero means no login is awaited; a deadline left from the previous round would satisfy the
    // check below.
    Program::LoginDeadline() = 0;
    // Cleared before the thread starts, or the thread would run through on the last round's
    // answer.
    answered = false;
    std::thread player([&, i] {
      while (!answered) std::this_thread::yield();
      // Delays run from 0 to 79 microseconds, each five times in 400 rounds. The loop spins
      // because a sleep may last far longer than asked.
      auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(i % 80);
      while (std::chrono::steady_clock::now() < until) {
      }
      Program::StartLogin(*site);
    });
    int before = windows;
    Pass();
    // Joined first: the deadline is final only once StartLogin has returned.
    player.join();
    // What fails here is a lost login: no window shown and none awaited.
    ASSERT_TRUE(windows == before + 1 || Program::LoginDeadline() != 0) << i;
  }
}

TEST_F(BeatPassTest, UpdateOfferIsHandedOver) {
  fake.api->Push(200, R"({"nonce":"n1","status":"ok","update":{"version":"1.4.0"}})");
  Pass();
  EXPECT_EQ(updates, (std::vector<std::string>{"1.4.0"}));
}

// The update check records the version it took on; the same offer is not
// handed over again, a newer one is.
TEST_F(BeatPassTest, AVersionAlreadyHandledIsNotHandedAgain) {
  Program::LatestVersion().Set(std::nullopt);
  // The pass compares an offer with LatestVersion, which this callback sets: of five offers only
  // the first 1.4.0 and the first 1.5.0 come through.
  shell.checkUpdate = [&](Site&, const Update& u) {
    updates.push_back(u.version.value_or(""));
    Program::LatestVersion().Set(u.version);
  };
  for (const char* version : {"1.4.0", "1.4.0", "1.4.0", "1.5.0", "1.5.0"}) {
    fake.api->Push(200, std::string(R"({"nonce":"n","status":"ok","update":{"version":")") + version + "\"}}");
    Pass();
  }
  EXPECT_EQ(updates, (std::vector<std::string>{"1.4.0", "1.5.0"}));
  // Program-wide, so cleared again for the tests after this one.
  Program::LatestVersion().Set(std::nullopt);
}

}  // namespace
