/*
 * Checks how running programs are found by name through pgrep, from cleaning the name to reading
 * the process IDs. Real processes with unique names show what counts as a match. Shell scripts in
 * pgrep's place then record the arguments they get and print chosen output, so that argument
 * passing, early stopping and parsing can be checked exactly.
 */
#include "Platform/Linux/Pgrep.h"

#include "Platform/ProcessTable.h"

#include "support/NamedProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tunewright::linux_desktop {
namespace {

using testing::NamedProcess;
using testing::TempDir;
using testing::uniqueProcessName;

// Blanks go before the ending is looked for, so the newline after .APP does not hide it. One
// ending is removed, not all: Mixxx.app.app becomes mixxx.app.
TEST(ProcessTableTest, AProgramsNameIsTrimmedLoweredAndLosesItsAppEnding) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Serato DJ Pro.APP \n", "serato dj pro"},
      {"djay Pro", "djay pro"},
      {".app", ""},
      {"rekordbox", "rekordbox"},
      {"Mixxx.app.app", "mixxx.app"},
      {"", ""},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(ProcessTable::programName(name), expected) << name;
}

TEST(PgrepTest, FindsARunningProgramByItsWholeNameIgnoringCase) {
  const std::string name = uniqueProcessName("twrun");
  NamedProcess process(name);
  std::string shouted = name;
  for (char& c : shouted) c = static_cast<char>(toupper(c));
  EXPECT_TRUE(Pgrep::isRunning({name}));
  EXPECT_TRUE(Pgrep::isRunning({" " + shouted + ".App\n"}));
  EXPECT_TRUE(Pgrep::isRunning({"not-" + name, name}));
  // Relies on the unique name being longer than ten characters; otherwise the cut would be the
  // whole name and match.
  EXPECT_FALSE(Pgrep::isRunning({name.substr(0, 10)})) << "a part of the name is no match";
  EXPECT_FALSE(Pgrep::isRunning({}));
  EXPECT_EQ(Pgrep::processIDs(name), std::vector<int32_t>{process.pid()});
}

TEST(PgrepTest, ListsEveryProcessOfTheName) {
  const std::string name = uniqueProcessName("twtwo");
  NamedProcess first(name), second(name);
  auto ids = Pgrep::processIDs(name);
  // Both sides are sorted because the order of the IDs is not part of what is checked.
  std::sort(ids.begin(), ids.end());
  std::vector<int32_t> expected = {first.pid(), second.pid()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  EXPECT_TRUE(Pgrep::processIDs(uniqueProcessName("twnone")).empty());
}

TEST(PgrepTest, ToolThatCannotStartMeansNothingRuns) {
  TempDir folder;
  EXPECT_FALSE(Pgrep::isRunning({"init", "sh"}, folder / "no-pgrep"));
  EXPECT_TRUE(Pgrep::processIDs("init", folder / "no-pgrep").empty());
}

// A stand-in pgrep shows exactly which arguments are passed and how its output is read.
class StandInPgrep : public ::testing::Test {
protected:
  std::filesystem::path install(const std::string& script) {
    auto tool = folder / "pgrep";
    testing::writeFile(tool, "#!/bin/sh\n" + script);
    chmod(tool.c_str(), 0755);
    return tool;
  }
  TempDir folder;
};

TEST_F(StandInPgrep, GetsExactlyTheCaseFoldingFlagAndTheNormalizedName) {
  auto log = folder / "arguments";
  // printf repeats its format for each argument, so the bars show that a name with blanks arrives
  // as one argument. Exit status 1 means no match, which makes the search go on to the second
  // name.
  auto tool = install("printf '%s|' \"$@\" >> '" + log.string() + "'; echo >> '" + log.string() + "'; exit 1\n");
  EXPECT_FALSE(Pgrep::isRunning({" Serato DJ Pro.app", "x"}, tool));
  EXPECT_EQ(testing::readFile(log), "-xi|serato dj pro|\n-xi|x|\n");
}

TEST_F(StandInPgrep, StopsAtTheFirstNameThatMatches) {
  auto log = folder / "arguments";
  // The script prints nothing and succeeds just for b, so the answer rests on the exit status. The
  // log ends at b because c is never asked.
  auto tool = install("echo \"$2\" >> '" + log.string() + "'; [ \"$2\" = b ]\n");
  EXPECT_TRUE(Pgrep::isRunning({"a", "b", "c"}, tool));
  EXPECT_EQ(testing::readFile(log), "a\nb\n");
}

TEST_F(StandInPgrep, KeepsOnlyLinesThatAreThirtyTwoBitIntegers) {
  // Blanks and carriage returns around a number are dropped and a sign is accepted, so +13 gives
  // 13. 2147483648 is one above the largest 32-bit value and is skipped, as are 14x and abc.
  auto tool = install("printf ' 12 \\n\\n+13\\n14x\\n-15\\n2147483647\\n2147483648\\nabc\\n\\r16\\r\\n'\n");
  EXPECT_EQ(Pgrep::processIDs("any", tool), (std::vector<int32_t>{12, 13, -15, 2147483647, 16}));
}

TEST_F(StandInPgrep, OutputThatIsNotUtf8GivesNoIds) {
  auto tool = install("printf '12\\n\\377\\n13\\n'\n");
  EXPECT_TRUE(Pgrep::processIDs("any", tool).empty());
}

} // namespace
} // namespace tunewright::linux_desktop
