#include "Platform/RunLoopMainQueue.h"

#include <algorithm>

namespace tunewright {

void RunLoopMainQueue::post(Work work) { work_.post(std::move(work)); }

MainQueue::TimerId RunLoopMainQueue::postAfter(Duration delay, Work work) {
  return work_.postAt(std::chrono::steady_clock::now() + std::max(delay, Duration::zero()), std::move(work));
}

void RunLoopMainQueue::cancel(TimerId id) { work_.cancel(id); }

void RunLoopMainQueue::run() {
  // Without a timer the wait is still bounded so that a lost wake-up could only delay, never hang.
  constexpr auto longestWait = std::chrono::seconds(1);
  while (!stopRequested_) {
    const uint64_t seen = work_.generation();
    const auto now = std::chrono::steady_clock::now();
    if (MainQueue::Work work = work_.take(now)) {
      work();
      continue;
    }
    auto until = now + longestWait;
    if (auto deadline = work_.nextDeadline()) until = std::min(until, *deadline);
    work_.waitForChange(seen, until);
  }
  stopRequested_ = false;
}

void RunLoopMainQueue::stop() {
  stopRequested_ = true;
  work_.notify();
}

} // namespace tunewright
