/*
 * Runs queued work on the calling thread against a stored clock value, which is atomic because
 * postAfter() may read it from other threads.
 */
#include "Platform/ManualMainQueue.h"

#include <algorithm>

namespace tunewright {

void ManualMainQueue::post(Work work) { work_.post(std::move(work)); }

MainQueue::TimerId ManualMainQueue::postAfter(Duration delay, Work work) {
  return work_.postAt(now() + std::max(delay, Duration::zero()), std::move(work));
}

void ManualMainQueue::cancel(TimerId id) { work_.cancel(id); }

ManualMainQueue::TimePoint ManualMainQueue::now() const { return TimePoint(TimePoint::duration(now_.load())); }

size_t ManualMainQueue::runUntilIdle() {
  size_t count = 0;
  while (Work work = work_.take(now())) {
    work();
    ++count;
  }
  return count;
}

void ManualMainQueue::advance(Duration duration) {
  const TimePoint target = now() + std::max(duration, Duration::zero());
  runUntilIdle();
  // The next deadline is looked up anew each time, as work may add timers. Advancing from 0 by 20
  // with a timer at 10 that posts another after 5 runs them at 10 and 15; the clock then ends at
  // 20.
  for (auto deadline = work_.nextDeadline(); deadline && *deadline <= target; deadline = work_.nextDeadline()) {
    now_ = std::max(*deadline, now()).time_since_epoch().count();
    runUntilIdle();
  }
  now_ = target.time_since_epoch().count();
  runUntilIdle();
}

bool ManualMainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) {
  const auto giveUp = std::chrono::steady_clock::now() + realLimit;
  while (!done()) {
    // The generation is read before looking for work, so a post arriving between an empty take()
    // and the wait still counts as a change. The time limit is checked only when no work is ready.
    const uint64_t seen = work_.generation();
    if (Work work = work_.take(now())) {
      work();
      continue;
    }
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    work_.waitForChange(seen, giveUp);
  }
  return true;
}

size_t ManualMainQueue::pendingTimers() const { return work_.timerCount(); }

bool ManualMainQueue::hasReadyWork() const { return work_.hasReadyWork(); }

} // namespace tunewright
