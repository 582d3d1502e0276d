#include <gtest/gtest.h>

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
