#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// Runs a program as a child process and collects what it writes. Both
/// output pipes are drained while the child runs, so a child that writes a
/// lot never stalls. Thread-safe; each call waits for its own child only.
namespace tunewright::ChildProcess {

struct Options {
  /// Past this the child's process group is killed and `timedOut` is set.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::filesystem::path> workingDirectory;
};

struct Result {
  int exitStatus = -1;       ///< the exit code; -1 when the child ended by a signal
  int terminatingSignal = 0; ///< the signal that ended the child, else 0
  bool timedOut = false;
  std::string standardOutput;
  std::string standardError;

  bool succeeded() const { return exitStatus == 0 && !timedOut; }
};

/// Starts `program` (a path; no shell, no PATH search) with `arguments` (not
/// including argv[0]) and standard input from /dev/null, in this process's
/// environment without OPENAI_API_KEY, TINKER_API_KEY and
/// VIRTUALDJ_NETWORK_CONTROL_TOKEN. Throws
/// std::system_error when the program cannot be started.
Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
           const Options& options = {});

} // namespace tunewright::ChildProcess
