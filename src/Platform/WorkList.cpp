/*
 * Holds ready work in a deque and delayed work in a multimap sorted by deadline, both guarded by
 * one mutex. Only take() moves due timers into the ready list. Posting, cancelling and notify()
 * raise the generation count, so an owner reads generation(), drains take(), then sleeps in
 * waitForChange() until nextDeadline().
 */
#include "Platform/WorkList.h"

#include <algorithm>

namespace tunewright {

void WorkList::changed() {
  // The caller must hold mutex_, which guards the count that sleepers compare.
  ++generation_;
  condition_.notify_all();
}

void WorkList::post(MainQueue::Work work) {
  std::lock_guard lock(mutex_);
  ready_.push_back({0, std::move(work)});
  changed();
}

MainQueue::TimerId WorkList::postAt(TimePoint due, MainQueue::Work work) {
  std::lock_guard lock(mutex_);
  MainQueue::TimerId id = nextId_++;
  timers_.emplace(due, Entry{id, std::move(work)});
  changed();
  return id;
}

void WorkList::cancel(MainQueue::TimerId id) {
  if (id == 0) return;
  std::lock_guard lock(mutex_);
  auto timer = std::find_if(timers_.begin(), timers_.end(), [id](const auto& item) { return item.second.id == id; });
  if (timer != timers_.end()) {
    timers_.erase(timer);
    changed();
    return;
  }
  // A timer already promoted by take() may still be queued here; plain posts carry id 0 and never
  // match.
  auto promoted = std::find_if(ready_.begin(), ready_.end(), [id](const Entry& entry) { return entry.id == id; });
  if (promoted == ready_.end()) return;
  ready_.erase(promoted);
  changed();
}

MainQueue::Work WorkList::take(TimePoint now) {
  std::lock_guard lock(mutex_);
  while (!timers_.empty() && timers_.begin()->first <= now) {
    ready_.push_back(std::move(timers_.begin()->second));
    timers_.erase(timers_.begin());
  }
  if (ready_.empty()) return {};
  MainQueue::Work work = std::move(ready_.front().work);
  ready_.pop_front();
  return work;
}

std::optional<WorkList::TimePoint> WorkList::nextDeadline() const {
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first;
}

bool WorkList::hasReadyWork() const {
  std::lock_guard lock(mutex_);
  return !ready_.empty();
}

size_t WorkList::timerCount() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

uint64_t WorkList::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void WorkList::waitForChange(uint64_t seen, TimePoint until) {
  std::unique_lock lock(mutex_);
  // The predicate absorbs spurious wake-ups and returns at once when the count moved before the
  // call.
  condition_.wait_until(lock, until, [&] { return generation_ != seen; });
}

void WorkList::notify() {
  std::lock_guard lock(mutex_);
  changed();
}

} // namespace tunewright
