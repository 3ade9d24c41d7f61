/*
 * Checks how a process's start time is worked out: clock ticks since boot, read from the process's
 * stat line, added to the boot time in the system's stat file. The two parsers are tried on
 * written text, then combined over a temporary proc folder and finally on the running test itself.
 */
#include "Platform/Linux/ProcStartTime.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tunewright::linux_desktop {
namespace {

using namespace std::chrono;

// Puts the start field 22nd in the line, which is the 20th after the closing parenthesis, with the
// state S as the first.
std::string statLine(const std::string& command, const std::string& startField) {
  return "4242 (" + command + ") S 1 4242 4242 0 -1 4194560 500 0 0 0 10 5 0 0 20 0 3 0 " + startField +
         " 123456 789 18446744073709551615\n";
}

TEST(ProcStartTimeTest, TheStartFieldCountsFromTheLastParenthesis) {
  struct Case {
    std::string line;
    std::optional<uint64_t> ticks;
  };
  const Case cases[] = {
      {statLine("mixxx", "175542"), 175542},
      {statLine("a) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 (b", "99"), 99}, // a name made to mislead
      {statLine("with blanks ", "7"), 7},
      {statLine("mixxx", "-5"), std::nullopt},
      {statLine("mixxx", "12x"), std::nullopt},
      {statLine("mixxx", "99999999999999999999999"), std::nullopt},
      {"4242 (mixxx) S 1 2 3", std::nullopt},
      {"4242 mixxx S 1 4242 4242 0 -1 4194560 500 0 0 0 10 5 0 0 20 0 3 0 175542", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcStartTime::startTicks(c.line), c.ticks) << c.line;

  EXPECT_EQ(ProcStartTime::bootTime("cpu  1 2 3\nintr 5\nbtime 1797624050\nprocesses 9\n"), 1797624050);
  for (const char* text : {"cpu 1\nprocesses 9\n", "btime\n", "btime -4\n", "btime 12 13\n", "xbtime 5\n"})
    EXPECT_FALSE(ProcStartTime::bootTime(text)) << text;
}

TEST(ProcStartTimeTest, BootTimePlusTheStartTicksOfTheProcess) {
  testing::TempDir proc;
  const long hz = sysconf(_SC_CLK_TCK);
  testing::writeFile(proc / "stat", "cpu 1 2\nbtime 1000\n");
  // Thirty and a half seconds in ticks: at 100 a second that is 3050, so boot at 1000 gives
  // 1030.5. The half shows that fractions survive.
  testing::writeFile(proc / "42/stat", statLine("mixxx", std::to_string(hz * 30 + hz / 2)));
  EXPECT_EQ(ProcStartTime::of(42, proc.path()), system_clock::time_point(seconds(1030) + milliseconds(500)));
  EXPECT_FALSE(ProcStartTime::of(43, proc.path())) << "no such process";
  EXPECT_FALSE(ProcStartTime::of(0, proc.path()));
  EXPECT_FALSE(ProcStartTime::of(-42, proc.path()));
  // At 100 ticks a second this is about 4.6e16 seconds, while a 64-bit count of nanoseconds ends
  // near 9.2e9.
  testing::writeFile(proc / "44/stat", statLine("mixxx", std::to_string(uint64_t(1) << 62)));
  EXPECT_FALSE(ProcStartTime::of(44, proc.path())) << "a start beyond the clock";

  // This very process started a moment ago.
  auto self = ProcStartTime::of(static_cast<int32_t>(getpid()));
  ASSERT_TRUE(self);
  // The second of slack allows for btime, which holds whole seconds.
  EXPECT_LE(*self, system_clock::now() + seconds(1));
  EXPECT_GT(*self, system_clock::now() - hours(1));
}

} // namespace
} // namespace tunewright::linux_desktop
