#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "base/processes.h"
#include "steam/game.h"

TEST(GameDetection, DedicatedArgument) {
  struct Case {
    const char* arg;
    bool dedicated;
  } cases[] = {
      {"-dedicated", true},      {"-DEDICATED", true},     {"-Dedicated", true},
      {"\"-dedicated\"", true},  {"\"-dedicated", true},   {"-dedicated\"", true},
      {"\"\"-dedicated\"\"", true},
      {"-dedicatedx", false},    {"x-dedicated", false},   {"--dedicated", false},
      {"/dedicated", false},     {"dedicated", false},     {"", false},
      {"\"\"", false},           {"-dedi\"cated", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Checks::IsDedicatedArg(c.arg), c.dedicated) << c.arg;
}

TEST(GameDetection, CommandLineOfTheGame) {
  struct Case {
    std::optional<std::string> cmd;
    bool game;
  } cases[] = {
      {std::nullopt, true},  // unreadable counts as the game
      {"", true},
      {"\"C:\\Games\\cs2.exe\" -steam -insecure", true},
      {"\"C:\\Games\\cs2.exe\" -dedicated +map de_dust2", false},
      {"cs2.exe  -steam   \"-DEDICATED\" ", false},
      {"cs2.exe -dedicatedserver", true},
      {"cs2.exe\t-dedicated", true},  // only spaces separate arguments
  };
  for (const auto& c : cases) EXPECT_EQ(Checks::IsGameCommandLine(c.cmd), c.game) << c.cmd.value_or("(none)");
}

TEST(GameDetection, ProcessNames) {
  EXPECT_TRUE(Processes::NameIs("cs2.exe", "cs2"));
  EXPECT_TRUE(Processes::NameIs("CS2.EXE", "cs2"));
  EXPECT_TRUE(Processes::NameIs("Cs2", "cs2"));
  EXPECT_TRUE(Processes::NameIs("steam.exe", "steam"));
  EXPECT_FALSE(Processes::NameIs("cs2.com", "cs2"));
  EXPECT_FALSE(Processes::NameIs("cs2x.exe", "cs2"));
  EXPECT_FALSE(Processes::NameIs("steamwebhelper.exe", "steam"));
  EXPECT_FALSE(Processes::NameIs(".exe", "cs2"));
}

namespace {
// An answer of NtQueryInformationProcess class 60 as the system lays it out:
// the counted text at the start, its characters further on in the buffer.
struct FakeAnswer {
  alignas(8) unsigned char bytes[256] = {};
  explicit FakeAnswer(std::u16string_view text, size_t at = 16, std::optional<uint64_t> address = std::nullopt) {
    const uint16_t length = uint16_t(text.size() * 2);
    std::memcpy(bytes, &length, 2);
    std::memcpy(bytes + 2, &length, 2);
    const uint64_t where = address.value_or(reinterpret_cast<uintptr_t>(bytes) + at);
    std::memcpy(bytes + 8, &where, 8);
    if (at + length <= sizeof bytes) std::memcpy(bytes + at, text.data(), length);
  }
};
}  // namespace

TEST(GameDetection, CommandLineFromTheSystemsAnswer) {
  FakeAnswer plain(u"\"C:\\Games\\cs2.exe\" -steam \u0416");
  EXPECT_EQ(Checks::CommandLineFromAnswer(plain.bytes, sizeof plain.bytes), "\"C:\\Games\\cs2.exe\" -steam \xD0\x96");
  FakeAnswer empty(u"");
  EXPECT_EQ(Checks::CommandLineFromAnswer(empty.bytes, sizeof empty.bytes), "");
  FakeAnswer last(std::u16string(120, u'x'), 16);  // ends exactly at the end of the answer
  EXPECT_EQ(Checks::CommandLineFromAnswer(last.bytes, sizeof last.bytes), std::string(120, 'x'));
  // Characters that are not inside the answer are not read.
  FakeAnswer past(std::u16string(121, u'x'), 16);
  EXPECT_EQ(Checks::CommandLineFromAnswer(past.bytes, sizeof past.bytes), std::nullopt);
  FakeAnswer elsewhere(u"cs2.exe", 16, 0x1000);
  EXPECT_EQ(Checks::CommandLineFromAnswer(elsewhere.bytes, sizeof elsewhere.bytes), std::nullopt);
  FakeAnswer overHead(u"cs2.exe");
  const uint64_t inHead = reinterpret_cast<uintptr_t>(overHead.bytes) + 4;
  std::memcpy(overHead.bytes + 8, &inHead, 8);
  EXPECT_EQ(Checks::CommandLineFromAnswer(overHead.bytes, sizeof overHead.bytes), std::nullopt);
  EXPECT_EQ(Checks::CommandLineFromAnswer(plain.bytes, 15), std::nullopt);
}

TEST(GameDetection, ADedicatedServerIsSkippedForTheNextCs2) {
  FakeAnswer server(u"\"C:\\cs2\\cs2.exe\" -dedicated +map de_dust2");
  FakeAnswer client(u"\"C:\\cs2\\cs2.exe\" -steam");
  auto read = [&](uint32_t pid) -> std::optional<std::string> {
    if (pid == 10) return Checks::CommandLineFromAnswer(server.bytes, sizeof server.bytes);
    if (pid == 11) return Checks::CommandLineFromAnswer(client.bytes, sizeof client.bytes);
    return std::nullopt;  // cannot be read: counts as the game
  };
  EXPECT_EQ(Checks::FirstGame({10, 11}, read), 11u);
  EXPECT_EQ(Checks::FirstGame({10, 12, 11}, read), 12u);
  EXPECT_EQ(Checks::FirstGame({10}, read), std::nullopt);
  EXPECT_EQ(Checks::FirstGame({}, read), std::nullopt);
}
