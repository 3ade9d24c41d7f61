/*
 * Lets a test trigger detection wakeups by hand. Subscribers are held weakly, so a callback stops
 * being called once its Subscription is dropped.
 */
#pragma once

#include "Platform/DetectionWakeups.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tunewright::testing {

/// Wakes its subscribers when the test says a change was seen.
class FakeWakeups final : public DetectionWakeups {
public:
  Subscription subscribe(std::function<void()> wake) override {
    auto subscription = std::make_shared<std::function<void()>>(std::move(wake));
    std::lock_guard guard(mutex_);
    subscribers_.push_back(subscription);
    return subscription;
  }

  void wake() {
    std::vector<std::shared_ptr<std::function<void()>>> alive;
    {
      std::lock_guard guard(mutex_);
      for (auto& weak : subscribers_)
        if (auto subscriber = weak.lock()) alive.push_back(subscriber);
    }
    // Runs after the lock is released, because a callback that subscribes again would otherwise
    // deadlock on the mutex. The strong pointers in `alive` keep each callback valid during the
    // calls.
    for (auto& subscriber : alive) (*subscriber)();
  }

  size_t subscribers() {
    std::lock_guard guard(mutex_);
    size_t count = 0;
    for (auto& weak : subscribers_) count += weak.expired() ? 0 : 1;
    return count;
  }

private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<std::function<void()>>> subscribers_;
};

} // namespace tunewright::testing
