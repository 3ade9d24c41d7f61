#pragma once

#include "Platform/Cancellation.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Runs a program as a child process and collects what it writes. Both
/// output pipes are drained while the child runs, so a child that writes a
/// lot never stalls. Thread-safe; each call waits for its own child only.
namespace tunewright::ChildProcess {

/// How long a child told to end may take before its group is killed.
inline constexpr std::chrono::milliseconds cancelGrace{250};

/// Children that must never run at the same time (two recordings of one
/// sound card): a call given a lane starts its child only once the lane's
/// earlier child is gone, also one still ending after a cancel. Thread-safe.
class Lane {
public:
  /// Waits until the lane is free and takes it; false when `token` was cancelled first.
  bool enter(const CancellationToken& token);
  void leave();

private:
  std::mutex mutex_;
  std::condition_variable_any free_;
  bool busy_ = false;
};

struct Options {
  /// Past this the child's process group is killed and `timedOut` is set.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::filesystem::path> workingDirectory;
  /// Once cancelled, the child's process group gets SIGTERM and, if it is
  /// still there `cancelGrace` later, SIGKILL; the call does not wait for that
  /// and raises CancelledError at once. Already cancelled: nothing starts.
  CancellationToken cancel;
  /// Shared with the calls this child must not overlap; none: no waiting.
  std::shared_ptr<Lane> lane;
  /// When set, standard output is handed here as it comes (on the calling
  /// thread) instead of being collected, for a child that writes until it is
  /// ended. It may cancel `cancel`'s source to end the child; what it throws
  /// ends the child and leaves run().
  std::function<void(std::string_view)> onOutput;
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
/// VIRTUALDJ_NETWORK_CONTROL_TOKEN. Throws std::system_error when the
/// program cannot be started, CancelledError when `options.cancel` is.
Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
           const Options& options = {});

/// How many children told to end are not gone yet (their group is still
/// being ended). Children are never left behind: at exit whatever remains of
/// them is killed.
size_t endingChildren();

} // namespace tunewright::ChildProcess
