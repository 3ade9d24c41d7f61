/*
 * Runs small real programs through ChildProcess::run and checks the Result it returns: exit
 * status, the text captured from both streams, the time-out flag and the terminating signal. Cases
 * about output, time and input go through the shell helper, which hands a script to /bin/sh. Those
 * about arguments, environment, working folder and failed starts call run directly, so that no
 * shell alters what they look at.
 */
#include "Platform/ChildProcess.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <system_error>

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
