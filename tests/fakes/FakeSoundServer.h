#pragma once

#include "Platform/MainQueue.h"
#include "Platform/SoundServer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tunewright::testing {

/// A sound server that answers as the test says, counting how often it was
/// asked; while held, a question waits until released or cancelled, as one
/// to a server that hangs. Each question, once under way, wakes `queue`
/// (when given), so that a test waiting on it sees it.
class FakeSoundServer final : public SoundServer {
public:
  explicit FakeSoundServer(MainQueue* queue = nullptr) : queue_(queue) {}

  bool answers(std::chrono::milliseconds, CancellationToken stop) const override {
    ++asked;
    const int now = ++inFlight;
    int most = mostAtOnce;
    while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
    }
    if (queue_) queue_->post([] {});
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, stop.stopToken(), [this] { return !held_; });
    }
    --inFlight;
    return answering && !stop.isCancelled();
  }

  void hold() {
    std::lock_guard guard(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard guard(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }

  std::atomic<bool> answering{true};
  mutable std::atomic<int> asked{0};
  /// Questions under way now, and the most there ever were at once.
  mutable std::atomic<int> inFlight{0};
  mutable std::atomic<int> mostAtOnce{0};

private:
  MainQueue* queue_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  bool held_ = false;
};

} // namespace tunewright::testing
