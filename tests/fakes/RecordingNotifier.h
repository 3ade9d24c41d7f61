/*
 * Collects notifications under a mutex, so they may arrive from another thread while a test looks
 * at them.
 */
#pragma once

#include "Platform/DesktopNotifier.h"

#include <mutex>
#include <vector>

namespace tunewright::testing {

/// Keeps every notification it is given, in order.
class RecordingNotifier final : public DesktopNotifier {
public:
  void notify(const DesktopNotification& notification) override {
    std::lock_guard guard(mutex_);
    shown_.push_back(notification);
  }
  std::vector<DesktopNotification> shown() {
    std::lock_guard guard(mutex_);
    // Returns a copy, which later notifications cannot change under the caller.
    return shown_;
  }

private:
  std::mutex mutex_;
  std::vector<DesktopNotification> shown_;
};

} // namespace tunewright::testing
