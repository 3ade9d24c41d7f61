#pragma once

#include "Platform/MainQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace tunewright {

/// The thread-safe store behind the portable main queues: ready work in
/// posting order and delayed work by deadline. It runs nothing itself; the
/// owning queue reads its own clock and takes items one at a time.
class WorkList {
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  void post(MainQueue::Work work);
  MainQueue::TimerId postAt(TimePoint due, MainQueue::Work work);
  /// Removes a delayed item whether or not it is already due, as long as it was not taken.
  void cancel(MainQueue::TimerId id);

  /// Puts every timer due at `now` behind the ready work (earliest first),
  /// then takes the oldest ready item; an empty function when there is none.
  MainQueue::Work take(TimePoint now);

  std::optional<TimePoint> nextDeadline() const;
  bool hasReadyWork() const;
  size_t timerCount() const;

  /// Counts every change; read it before take() and hand it to waitForChange()
  /// so that work posted in between is never slept through.
  uint64_t generation() const;
  /// Blocks until the list changes after `seen`, notify() is called, or `until` passes.
  void waitForChange(uint64_t seen, TimePoint until);
  void notify();

private:
  struct Entry {
    MainQueue::TimerId id = 0; ///< 0 for plain posts
    MainQueue::Work work;
  };
  void changed();

  mutable std::mutex mutex_;
  std::condition_variable condition_;
  uint64_t generation_ = 0;
  MainQueue::TimerId nextId_ = 1;
  std::deque<Entry> ready_;
  std::multimap<TimePoint, Entry> timers_; // equal deadlines keep insertion order
};

} // namespace tunewright
