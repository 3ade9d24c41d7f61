#include "Platform/ChildProcess.h"

#include "support/NamedProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace tunewright {
namespace {

using namespace std::chrono_literals;

ChildProcess::Result shell(const std::string& script, ChildProcess::Options options = {}) {
  return ChildProcess::run("/bin/sh", {"-c", script}, options);
}

TEST(ChildProcessTest, CollectsBothStreamsAndTheExitStatus) {
  auto result = shell("printf out; printf err >&2; exit 3");
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.standardOutput, "out");
  EXPECT_EQ(result.standardError, "err");
  EXPECT_FALSE(result.succeeded());
  EXPECT_TRUE(shell("true").succeeded());
}

TEST(ChildProcessTest, ArgumentsReachTheChildUnchangedWithoutAShell) {
  // printf repeats its format for every argument, so three arguments give three bars; a shell in
  // between would have run $(id).
  auto result = ChildProcess::run("/usr/bin/printf", {"%s|", "a b", "$(id)", "'\";"});
  EXPECT_EQ(result.standardOutput, "a b|$(id)|'\";|");
}

TEST(ChildProcessTest, ChildWritingMegabytesToBothStreamsDoesNotStall) {
  auto result = shell("head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; echo done >&2");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput.size(), 3000000u);
  // The three extra bytes over 3000002 are no accident: 3000000 zeros plus "done\n" make 3000005.
  EXPECT_EQ(result.standardError.size(), 3000005u);
}

TEST(ChildProcessTest, TimeOutKillsTheChildAndWhatItStarted) {
  // sleep inherits the output pipes, so killing just the shell could leave them open for thirty
  // seconds.
  auto result = shell("echo started; sleep 30; echo never", {.timeout = 200ms});
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.terminatingSignal, SIGKILL);
  EXPECT_EQ(result.standardOutput, "started\n");
}

// The first line of `file` as a process id, once the child has written it.
pid_t waitForPid(const std::filesystem::path& file) {
  for (int tries = 0; tries < 2000; ++tries) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(5ms);
  }
  return 0;
}

struct CancelCase {
  const char* name;
  std::string script; ///< writes the pid of the process that must end to $PIDS, then lingers
};

class CancelledChildTest : public ::testing::TestWithParam<CancelCase> {};

// Each child lingers far longer than the test: only the cancel can end it,
// and the call returns without waiting for what it ends.
TEST_P(CancelledChildTest, EndsTheChildsGroupAndReturnsAtOnce) {
  testing::TempDir folder;
  testing::ScopedEnv pids("PIDS", (folder / "pids").c_str());
  CancellationSource source;
  std::thread canceller([&] {
    waitForPid(folder / "pids");
    source.cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(shell(GetParam().script, {.timeout = 60s, .cancel = source.token()}), CancelledError);
  const auto returnedAfter = std::chrono::steady_clock::now() - start;
  canceller.join();
  const pid_t lingering = waitForPid(folder / "pids");
  ASSERT_GT(lingering, 0);
  EXPECT_LT(returnedAfter, 20s);
  EXPECT_TRUE(testing::processGoneWithin(lingering, 10s)) << "process " << lingering << " outlived its cancelled call";
}

INSTANTIATE_TEST_SUITE_P(
    Children, CancelledChildTest,
    ::testing::Values(CancelCase{"Plain", "sleep 30 & echo $! > \"$PIDS\"; wait"},
                      // Deaf to SIGTERM (the ignore is inherited): only the later SIGKILL ends them.
                      CancelCase{"IgnoresTerm", "trap '' TERM; sleep 30 & echo $! > \"$PIDS\"; wait"},
                      // No pipes left open: the call is waiting for the exit, not for output.
                      CancelCase{"ClosedItsPipes", "exec >/dev/null 2>&1; sleep 30 & echo $! > \"$PIDS\"; wait"}),
    [](const auto& test) { return std::string(test.param.name); });

// A child that writes until it is ended (a recording): its output is handed
// over while it runs, and the handler ends it by a cancel or by throwing.
TEST(ChildProcessTest, OutputIsHandedOverAsItComesAndTheHandlerEndsTheChild) {
  const std::string script = "echo $$ > \"$PIDS\"; echo first; sleep 30; echo never";
  for (const bool throws : {false, true}) {
    testing::TempDir folder;
    testing::ScopedEnv pids("PIDS", (folder / "pids").c_str());
    CancellationSource source;
    std::string seen;
    ChildProcess::Options options{.timeout = 60s, .cancel = source.token()};
    options.onOutput = [&](std::string_view output) {
      seen += output;
      if (seen.find('\n') == std::string::npos) return;
      if (throws) throw std::runtime_error("enough");
      source.cancel();
    };
    const auto start = std::chrono::steady_clock::now();
    if (throws)
      EXPECT_THROW(shell(script, options), std::runtime_error);
    else
      EXPECT_THROW(shell(script, options), CancelledError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << throws;
    EXPECT_EQ(seen, "first\n") << throws;
    const pid_t child = waitForPid(folder / "pids");
    EXPECT_TRUE(testing::processGoneWithin(child, 10s)) << "the child outlived its ended call";
  }
  // A child that ends by itself: all it wrote was handed over, none kept.
  std::string seen;
  ChildProcess::Options options;
  options.onOutput = [&](std::string_view output) { seen += output; };
  const auto result = shell("head -c 300000 /dev/zero | tr '\\0' x", options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(seen, std::string(300000, 'x'));
  EXPECT_TRUE(result.standardOutput.empty());
}

TEST(ChildProcessTest, AnAlreadyCancelledCallStartsNothing) {
  testing::TempDir folder;
  CancellationSource source;
  source.cancel();
  EXPECT_THROW(ChildProcess::run("/usr/bin/touch", {(folder / "started").string()}, {.cancel = source.token()}),
               CancelledError);
  EXPECT_FALSE(std::filesystem::exists(folder / "started"));
}

TEST(ChildProcessTest, ACancelAfterTheChildEndedChangesNothing) {
  // Children that earlier calls of this process ended may still be being reaped.
  const auto reaped = std::chrono::steady_clock::now() + 10s;
  while (ChildProcess::endingChildren() > 0 && std::chrono::steady_clock::now() < reaped)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(ChildProcess::endingChildren(), 0u) << "an earlier call's child was never reaped";
  CancellationSource source;
  auto result = shell("echo done", {.cancel = source.token()});
  source.cancel();
  EXPECT_EQ(result.standardOutput, "done\n");
  EXPECT_EQ(ChildProcess::endingChildren(), 0u);
}

// The next recording waits for the one told to end, even one deaf to SIGTERM.
TEST(ChildProcessTest, ALaneStartsTheNextChildOnlyOnceTheCancelledOneIsGone) {
  testing::TempDir folder;
  testing::ScopedEnv pids("PIDS", (folder / "pids").c_str());
  auto lane = std::make_shared<ChildProcess::Lane>();
  CancellationSource source;
  std::thread canceller([&] {
    waitForPid(folder / "pids");
    source.cancel();
  });
  EXPECT_THROW(shell("echo $$ > \"$PIDS\"; trap '' TERM; sleep 30", {.cancel = source.token(), .lane = lane}),
               CancelledError);
  canceller.join();
  auto next = shell("if kill -0 $(cat \"$PIDS\") 2>/dev/null; then echo overlaps; else echo alone; fi", {.lane = lane});
  EXPECT_EQ(next.standardOutput, "alone\n");
}

TEST(ChildProcessTest, SecretsOfThisProcessStayOutOfTheChildsEnvironment) {
  testing::ScopedEnv openai("OPENAI_API_KEY", "sk-secret");
  testing::ScopedEnv tinker("TINKER_API_KEY", "tk-secret");
  testing::ScopedEnv token("VIRTUALDJ_NETWORK_CONTROL_TOKEN", "vdj-secret");
  testing::ScopedEnv other("TUNEWRIGHT_CHILD_SEES", "this one");
  // Shares its beginning with a secret's name, so matching by prefix would wrongly drop it.
  testing::ScopedEnv lookalike("OPENAI_API_KEY_HINT", "kept");
  const std::string environment = ChildProcess::run("/usr/bin/env", {}).standardOutput;
  EXPECT_EQ(environment.find("secret"), std::string::npos) << environment;
  EXPECT_NE(environment.find("TUNEWRIGHT_CHILD_SEES=this one\n"), std::string::npos);
  EXPECT_NE(environment.find("OPENAI_API_KEY_HINT=kept\n"), std::string::npos);
  EXPECT_NE(environment.find("PATH="), std::string::npos);
}

TEST(ChildProcessTest, StandardInputIsEmpty) { EXPECT_EQ(shell("cat; echo end").standardOutput, "end\n"); }

TEST(ChildProcessTest, RunsInTheGivenFolder) {
  testing::TempDir folder;
  auto result = ChildProcess::run("/bin/pwd", {}, {.workingDirectory = folder.path()});
  // pwd may resolve symbolic links in the temporary path, hence canonical.
  EXPECT_EQ(result.standardOutput, std::filesystem::canonical(folder.path()).string() + "\n");
}

TEST(ChildProcessTest, ProgramThatCannotStartThrows) {
  testing::TempDir folder;
  testing::writeFile(folder / "not-executable", "#!/bin/sh\n");
  chmod((folder / "not-executable").c_str(), 0644);
  EXPECT_THROW(ChildProcess::run(folder / "missing", {}), std::system_error);
  EXPECT_THROW(ChildProcess::run(folder / "not-executable", {}), std::system_error);
}

} // namespace
} // namespace tunewright
