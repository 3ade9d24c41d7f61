// The process table against real child processes (the test session has a PID
// namespace of its own), beside the real pgrep -xi where both can answer.
#include "Platform/Linux/ProcProcessTable.h"
#include "Platform/Linux/ProcSnapshot.h"

#include "Platform/Linux/Pgrep.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingDetector.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/RunningPrograms.h"
#include "support/NamedProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace tunewright::linux_desktop {
namespace {

using testing::NamedProcess;
using testing::TempDir;
using testing::uniqueProcessName;

ProcSnapshot readTable() {
  auto table = ProcSnapshot::read();
  if (!table) throw std::runtime_error("no /proc");
  return *table;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(ProcSnapshotTest, AnswersWhatPgrepXiAnswersForEveryFormOfTheName) {
  const std::string name = uniqueProcessName("twTable");
  NamedProcess first(name), second(name);
  const auto table = readTable();
  const std::string asked[] = {
      name, upper(name), " " + upper(name) + ".App\n", name.substr(0, 10), name + "x", "x" + name, ".app", ""};
  for (const auto& form : asked) {
    EXPECT_EQ(table.isRunning({form}), Pgrep::isRunning({form})) << form;
    EXPECT_EQ(table.processIDs(form), Pgrep::processIDs(form)) << form;
  }
  EXPECT_EQ(table.processIDs(name),
            (std::vector<int32_t>{std::min(first.pid(), second.pid()), std::max(first.pid(), second.pid())}));
  EXPECT_TRUE(table.isRunning({"not-" + name, name}));
  EXPECT_FALSE(table.isRunning({}));
  EXPECT_FALSE(table.isRunning({name.substr(0, 10)})) << "a part of the name is no match";
}

// The kernel keeps 15 bytes of a process name; pgrep -x can never match a
// longer one. The table matches it when those 15 bytes agree and the
// executable's base name is the whole name.
TEST(ProcSnapshotTest, ANameLongerThanFifteenBytesMatchesByTheExecutablesName) {
  const std::string name = uniqueProcessName("twLong") + "-Long-Name";
  const std::string sibling = name.substr(0, ProcSnapshot::nameLimit) + "-other";
  NamedProcess process(name), other(sibling);
  const auto table = readTable();
  EXPECT_EQ(table.processIDs(name), std::vector<int32_t>{process.pid()});
  EXPECT_EQ(table.processIDs(upper(name) + ".app"), std::vector<int32_t>{process.pid()});
  EXPECT_EQ(table.processIDs(sibling), std::vector<int32_t>{other.pid()});
  EXPECT_FALSE(table.isRunning({name + "s"}));
  EXPECT_TRUE(Pgrep::processIDs(name).empty()) << "pgrep -x finds no name over 15 bytes";
  // The 15 bytes the kernel kept match both, as they do for pgrep.
  const auto cut = name.substr(0, ProcSnapshot::nameLimit);
  EXPECT_EQ(table.processIDs(cut), Pgrep::processIDs(cut));
  EXPECT_EQ(table.processIDs(cut).size(), 2U);
}

// What the first page names: real processes named like the programs, in the readers' order.
TEST(ProcProcessTableTest, RunningProgramsNamesTheDjProgramsAndPlayersThatRun) {
  TempDir folder;
  ProcProcessTable nothing({.proc = folder / "no-proc", .pgrep = "/bin/false"});
  EXPECT_EQ(runningPrograms(nothing), std::vector<std::string>{});
  NamedProcess spotify("spotify");
  NamedProcess mixxx("mixxx");
  NamedProcess wine("rekordbox.exe");
  // Other suites of the session run stand-ins of their own (a "Serato DJ", say): only these three are this test's.
  std::vector<std::string> ours;
  ProcProcessTable processes;
  for (const std::string& program : runningPrograms(processes))
    if (program == "Mixxx" || program == "rekordbox" || program == "Spotify") ours.push_back(program);
  EXPECT_EQ(ours, (std::vector<std::string>{"Mixxx", "rekordbox", "Spotify"}));
}

TEST(ProcSnapshotTest, AProcessThatEndedIsGoneFromTheNextSnapshot) {
  const std::string name = uniqueProcessName("twGone");
  int32_t pid = 0;
  {
    NamedProcess process(name);
    pid = process.pid();
    EXPECT_EQ(readTable().processIDs(name), std::vector<int32_t>{pid});
  }
  EXPECT_TRUE(readTable().processIDs(name).empty());
}

TEST(ProcSnapshotTest, WithoutAProcessTableThereIsNoSnapshot) {
  TempDir folder;
  EXPECT_FALSE(ProcSnapshot::read(folder.path()).has_value());
  EXPECT_FALSE(ProcSnapshot::read(folder / "missing").has_value());
}

// A pgrep that logs each run and finds nothing.
std::filesystem::path loggingPgrep(const TempDir& folder) {
  const auto path = folder / "pgrep";
  std::ofstream(path) << "#!/bin/sh\necho \"$2\" >> '" << (folder / "runs").string() << "'\nexit 1\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

size_t lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  size_t count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

TEST(ProcProcessTableTest, OneSnapshotPerDetectionPassAndNoPgrep) {
  TempDir folder, home;
  DetectionEnvironment environment;
  environment.home = home.path();
  auto processes = std::make_shared<ProcProcessTable>(ProcessSources{.pgrep = loggingPgrep(folder)});
  environment.processes = processes;
  NowPlayingDetector detector(standardSources(environment));
  EXPECT_THROW(detector.current(), NowPlayingError);
  EXPECT_EQ(processes->reads(), 1);
  EXPECT_THROW(detector.current(), NowPlayingError);
  EXPECT_EQ(processes->reads(), 2) << "every pass looks again";
  EXPECT_FALSE(std::filesystem::exists(folder / "runs")) << "pgrep never runs where /proc exists";
}

TEST(ProcProcessTableTest, WithoutProcEveryQuestionAsksPgrep) {
  TempDir folder;
  ProcProcessTable processes({.proc = folder / "no-proc", .pgrep = loggingPgrep(folder)});
  EXPECT_FALSE(processes.isRunning({"mixxx", "Mixxx"}));
  EXPECT_TRUE(processes.processIDs("virtualdj").empty());
  EXPECT_FALSE(processes.isRunning({}));
  EXPECT_EQ(lines(folder / "runs"), 3U);
}

TEST(ProcProcessTableTest, AProcessStartedWithinAPassIsSeenByTheNextPass) {
  ProcProcessTable processes;
  const std::string name = uniqueProcessName("twPass");
  EXPECT_FALSE(processes.isRunning({name}));
  NamedProcess process(name);
  EXPECT_FALSE(processes.isRunning({name})) << "one pass, one snapshot";
  processes.beginPass();
  EXPECT_TRUE(processes.isRunning({name}));
  EXPECT_EQ(processes.processIDs(name), std::vector<int32_t>{process.pid()});
}

} // namespace
} // namespace tunewright::linux_desktop
