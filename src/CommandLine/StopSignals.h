#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace tunewright::cli {

/// While it lives, SIGINT and SIGTERM run `onStop` once, on a thread of its
/// own: the handler only writes the signal's number to a pipe. The handlers
/// go back to the default when it is destroyed. One at a time per process.
class StopSignals {
public:
  explicit StopSignals(std::function<void()> onStop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  /// The signal that came, or 0 while none has.
  int received() const { return received_.load(); }

private:
  int pipe_[2] = {-1, -1};
  std::atomic<int> received_{0};
  std::thread listener_;
};

} // namespace tunewright::cli
