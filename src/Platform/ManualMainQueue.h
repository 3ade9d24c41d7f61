#pragma once

#include "Platform/MainQueue.h"
#include "Platform/WorkList.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace tunewright {

/// A main queue for tests and benchmarks, driven by hand on the calling thread,
/// with a virtual clock that moves only when advance() is called. Posting is
/// thread-safe like every MainQueue; the run functions belong to one thread.
/// A task still suspended when the queue goes is never freed (LeakSanitizer
/// reports it): cancel such tasks and run the queue before a test ends.
class ManualMainQueue final : public MainQueue {
public:
  using TimePoint = WorkList::TimePoint;

  void post(Work work) override;
  TimerId postAfter(Duration delay, Work work) override;
  void cancel(TimerId id) override;

  /// The virtual time; starts at the clock's epoch.
  TimePoint now() const;

  /// Runs ready work, including work posted while it runs, until none is left.
  /// Timers not yet due stay. Returns how many items ran.
  size_t runUntilIdle();

  /// Runs ready work, then moves the virtual clock forward by `duration`, stopping
  /// at each timer's deadline to run it and all work that follows from it.
  void advance(Duration duration);

  /// Runs work as it arrives, also from other threads (HTTP exchanges,
  /// background calls), until `done()` holds or `realLimit` of real time has
  /// passed; the virtual clock does not move. Returns done().
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit = std::chrono::seconds(20));

  size_t pendingTimers() const;
  bool hasReadyWork() const;

private:
  WorkList work_;
  std::atomic<TimePoint::rep> now_{0};
};

} // namespace tunewright
