#pragma once

#include "Platform/MainQueue.h"
#include "Platform/WorkList.h"

#include <atomic>

namespace tunewright {

/// A portable main queue for the headless command line: run() turns the
/// calling thread into the main thread and runs work on the real steady clock
/// until stop(). Every operation except run() is thread-safe.
class RunLoopMainQueue final : public MainQueue {
public:
  void post(Work work) override;
  TimerId postAfter(Duration delay, Work work) override;
  void cancel(TimerId id) override;

  /// Runs work until stop() is requested (a stop requested before the call
  /// makes it return at once), then clears the request so it can run again.
  void run();
  /// run() returns once the item now running, if any, is done.
  void stop();

private:
  WorkList work_;
  std::atomic<bool> stopRequested_{false};
};

} // namespace tunewright
