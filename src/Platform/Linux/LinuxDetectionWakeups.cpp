/*
 * Passes change signals from the window watch and the player directory on to subscribed callbacks,
 * each of which is listed only while its subscription is held.
 */
#include "Platform/Linux/LinuxDetectionWakeups.h"

#include <vector>

namespace tunewright::linux_desktop {

struct LinuxDetectionWakeups::Subscribers {
  std::mutex mutex;
  std::vector<std::weak_ptr<std::function<void()>>> wakes;

  void wakeAll() {
    std::vector<std::shared_ptr<std::function<void()>>> alive;
    {
      std::lock_guard guard(mutex);
      std::erase_if(wakes, [](const auto& weak) { return weak.expired(); });
      for (auto& weak : wakes)
        if (auto wake = weak.lock()) alive.push_back(wake);
    }
    // The lock is released by now, so a callback that subscribes does not wait on it; the strong
    // references keep each function alive while it runs.
    for (auto& wake : alive) (*wake)();
  }
};

LinuxDetectionWakeups::LinuxDetectionWakeups(std::shared_ptr<MprisDirectory> players, std::string display)
    : players_(std::move(players)), display_(std::move(display)), subscribers_(std::make_shared<Subscribers>()) {}

DetectionWakeups::Subscription LinuxDetectionWakeups::subscribe(std::function<void()> wake) {
  auto subscription = std::make_shared<std::function<void()>>(std::move(wake));
  {
    std::lock_guard guard(subscribers_->mutex);
    subscribers_->wakes.push_back(subscription);
  }
  // The callback is already listed, so the first signal of a new watch reaches it.
  std::lock_guard guard(mutex_);
  if (!windows_) {
    std::weak_ptr<Subscribers> weak = subscribers_;
    auto wakeAll = [weak] {
      if (auto subscribers = weak.lock()) subscribers->wakeAll();
    };
    windows_ = std::make_unique<X11TitleWatch>(display_, wakeAll);
    players_->watch(wakeAll);
  }
  return subscription;
}

} // namespace tunewright::linux_desktop
