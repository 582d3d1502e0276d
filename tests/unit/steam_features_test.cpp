#include <gtest/gtest.h>

#include "app/diag.h"
#include "app/program.h"
#include "base/clock.h"
#include "base/fs.h"
#include "steam/features.h"
#include "steam/steam.h"
#include "support/test_support.h"

namespace {
// A tick far beyond every tick stored by earlier tests, so caches are stale.
int64_t FreshTick() {
  static int64_t base = 1000000000000;
  return base += 1000000000;
}

struct FeatureFixture : ::testing::Test {
  int runs = 0;
  bool states[4] = {true, false, true, false};
  void SetUp() override {
    Clock::SetFake(FreshTick());
    Probe::UseFeatureProbes(Probe::FeatureProbes{
        [this] { ++runs; return states[0]; }, [this] { return states[1]; }, [this] { return states[2]; },
        [this] { return states[3]; }});
  }
  void TearDown() override {
    Probe::UseFeatureProbes(std::nullopt);
    Probe::SetRequiredKeys({});
    Clock::UseReal();
  }
};

std::vector<bool> Required(const std::vector<Probe::Feature>& list) {
  std::vector<bool> out;
  for (const auto& f : list) out.push_back(f.required);
  return out;
}
}  // namespace

TEST_F(FeatureFixture, FourEntriesInOrder) {
  auto list = Probe::Features();
  ASSERT_EQ(list.size(), 4u);
  const char* keys[] = {"sb", "tpm", "hvci", "dma"};
  const char* names[] = {"Secure Boot", "TPM 2.0", "Целостность памяти", "IOMMU — защита от DMA"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i].key, keys[i]);
    EXPECT_EQ(list[i].name, names[i]);
    EXPECT_EQ(list[i].ok, states[i]);
    EXPECT_FALSE(list[i].required);
  }
}

TEST_F(FeatureFixture, RequiredKeysMarkExactlyTheirEntries) {
  Probe::SetRequiredKeys({"tpm", "dma"});
  EXPECT_EQ(Required(Probe::Features()), (std::vector<bool>{false, true, false, true}));
  Probe::SetRequiredKeys({"TPM", "secureboot", ""});
  EXPECT_EQ(Required(Probe::Features()), (std::vector<bool>{false, false, false, false}));
  Probe::SetRequiredKeys({"sb"});
  EXPECT_EQ(Required(Probe::Features()), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(Probe::RequiredKeys(), (std::vector<std::string>{"sb"}));
  // The new requirements show at once, without running the probes again.
  EXPECT_EQ(runs, 1);
}

TEST_F(FeatureFixture, ProbesRunOncePer120Seconds) {
  auto first = Probe::Features();
  states[0] = false;
  Clock::Advance(10000);
  auto second = Probe::Features();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(second[0].ok);
  Clock::Advance(109999);  // 119.999 s after the list was stored
  Probe::Features();
  EXPECT_EQ(runs, 1);
  Clock::Advance(1);
  auto third = Probe::Features();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(third[0].ok);
}

// The probes' answers as the system gives them, decoded.
TEST(ProtectionProbes, AnswersDecoded) {
  EXPECT_EQ(Probe::SecureBootFromFirmware(1, 1, 0), true);
  EXPECT_EQ(Probe::SecureBootFromFirmware(1, 0, 0), false);
  EXPECT_EQ(Probe::SecureBootFromFirmware(0, 0, 1), false);             // legacy BIOS
  EXPECT_EQ(Probe::SecureBootFromFirmware(0, 0, 1314), std::nullopt);   // no privilege: the registry tells
  EXPECT_TRUE(Probe::TpmIs20(0, 2));
  EXPECT_FALSE(Probe::TpmIs20(0, 1));
  EXPECT_FALSE(Probe::TpmIs20(0x8028400F, 2));  // TBS_E_TPM_NOT_FOUND, as under Wine

  struct Case { uint32_t options; bool enabled, testSigning, kernelDebug, hvci; };
  for (const Case& c : {Case{0x0, false, false, false, false}, Case{0x1, true, false, false, false},
                        Case{0x2, false, true, false, false}, Case{0x80, false, false, true, false},
                        Case{0x400, false, false, false, true}, Case{0x483, true, true, true, true},
                        Case{0x2000, false, false, false, false}}) {
    Probe::CodeIntegrity f = Probe::CodeIntegrityFromOptions(c.options);
    EXPECT_EQ(f.enabled, c.enabled) << std::hex << c.options;
    EXPECT_EQ(f.testSigning, c.testSigning) << std::hex << c.options;
    EXPECT_EQ(f.kernelDebug, c.kernelDebug) << std::hex << c.options;
    EXPECT_EQ(Probe::MemoryIntegrityFromOptions(c.options), c.hvci) << std::hex << c.options;
  }
  EXPECT_TRUE(Probe::DmaProtectionFromPolicy(0x1));
  EXPECT_FALSE(Probe::DmaProtectionFromPolicy(0x0));
  EXPECT_FALSE(Probe::DmaProtectionFromPolicy(0x100));  // only the first byte counts
}

TEST(SteamNative, NoSteamProcess) {
  Clock::SetFake(FreshTick());
  if (Probe::SteamProcesses().empty()) {
    EXPECT_EQ(Probe::SteamId(), std::nullopt);
    EXPECT_EQ(Probe::SteamReason(), "нет steam.exe");
  }
  Clock::UseReal();
}

#ifndef _WIN32
TEST(SteamNative, SteamTestWritesItsFile) {
  Program::UseDir(JoinPath(TempDir("steam-test-native"), "install"));
  Clock::SetFake(FreshTick());
  EXPECT_EQ(Program::RunSteamTest(), 0);
  Clock::UseReal();
  EXPECT_EQ(ReadFileBytes(JoinPath(Program::Dir(), "steam-test.txt")), "нет | нет steam.exe");
}
#endif
