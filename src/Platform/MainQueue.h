#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tunewright {

/// The main (UI) thread's work queue. Every task resumption, controller call
/// and event emission runs as work of this queue, one item at a time, on the
/// thread that drives it.
///
/// All three operations may be called from any thread. Work posted with post()
/// runs in posting order; delayed work runs once its delay has passed, earlier
/// deadlines first and equal deadlines in posting order. Work is never run
/// inside the call that posts it. A queue must outlive everything that posts to it.
class MainQueue {
public:
  using Work = std::function<void()>;
  using Duration = std::chrono::milliseconds;
  /// Names one delayed post; never 0, never reused by the same queue.
  using TimerId = uint64_t;

  virtual ~MainQueue() = default;

  /// Runs `work` on the main thread as soon as the queue gets to it.
  virtual void post(Work work) = 0;

  /// Runs `work` once on the main thread after `delay` (negative counts as 0).
  virtual TimerId postAfter(Duration delay, Work work) = 0;

  /// Drops a delayed post that has not started yet; a finished, cancelled or
  /// unknown id is ignored.
  virtual void cancel(TimerId id) = 0;
};

} // namespace tunewright
