/*
 * Switches a window between its full shape and a small bubble, driven by a repeating timer on the
 * main queue. check() records the normal frame until it finds the window iconified; enterCompact()
 * then sets the compact flag, tells the callback and queues the reshape. Overlay clicks lead
 * through restore() to restoreNow(), which undoes the shape and puts the recorded frame back.
 * Queued work and overlay callbacks hold the manager weakly and do nothing once it is gone.
 */
#include "Services/Window/WindowModeManager.h"

#include <cmath>

namespace tunewright {

WindowModeManager::WindowModeManager(MainQueue& queue) : mainQueue_(queue) {}

WindowModeManager::~WindowModeManager() {
  // Queued work holds the manager weakly; the timer goes at once.
  mainQueue_.cancel(watchTimer_);
}

void WindowModeManager::queue(std::function<void(WindowModeManager&)> work, MainQueue::Duration delay) {
  auto run = [self = weak_from_this(), work = std::move(work)] {
    if (auto alive = self.lock()) work(*alive);
  };
  if (delay > MainQueue::Duration::zero()) {
    mainQueue_.postAfter(delay, std::move(run));
    return;
  }
  mainQueue_.post(std::move(run));
}

void WindowModeManager::start(std::weak_ptr<Window> window, CompactCallback onCompact) {
  window_ = std::move(window);
  {
    std::lock_guard guard(lock_);
    onCompact_ = std::move(onCompact);
  }
  queue([](WindowModeManager& manager) {
    // A second start would otherwise leave two chains of checks running.
    manager.mainQueue_.cancel(manager.watchTimer_);
    manager.watching_ = true;
    manager.scheduleCheck();
  });
}

// Each timer fires once and is armed again only after its check has returned, so the chain ends as
// soon as watching_ is false.
void WindowModeManager::scheduleCheck() {
  watchTimer_ = mainQueue_.postAfter(checkPeriod, [self = weak_from_this()] {
    auto alive = self.lock();
    if (!alive) return;
    WindowModeManager& manager = *alive;
    manager.watchTimer_ = 0;
    if (!manager.watching_) return;
    manager.check();
    if (manager.watching_) manager.scheduleCheck();
  });
}

void WindowModeManager::stop() {
  queue([](WindowModeManager& manager) {
    manager.removeDragOverlay();
    manager.watching_ = false;
    manager.mainQueue_.cancel(manager.watchTimer_);
    manager.watchTimer_ = 0;
  });
}

void WindowModeManager::check() {
  auto window = window_.lock();
  if (!window) return;
  bool compact;
  {
    std::lock_guard guard(lock_);
    compact = compact_;
  }
  if (!compact) {
    if (window->isVisible() && !window->isIconified()) {
      const Rect frame = window->frame();
      std::lock_guard guard(lock_);
      // Tested again because the lock was released while the frame was read; a bubble's frame must
      // not replace the normal one.
      if (!compact_) normalFrame_ = frame;
    } else if (window->isIconified()) {
      enterCompact(window);
    }
    return;
  }
  const Rect frame = window->frame();
  // The compact flag is set before the delayed reshape, so the window may still have its full size
  // here; only a frame of bubble size tells where the bubble is.
  if (frame.width == bubbleSize && frame.height == bubbleSize) {
    std::lock_guard guard(lock_);
    compactOrigin_ = frame.origin();
    hasCompactOrigin_ = true;
  }
}

void WindowModeManager::enterCompact(const std::shared_ptr<Window>& window) {
  Point origin;
  CompactCallback onCompact;
  {
    std::lock_guard guard(lock_);
    if (compact_) return;
    if (normalFrame_.width <= 0 || normalFrame_.height <= 0) normalFrame_ = window->frame();
    // Top-left coordinates: the bottom-right corner of where the full window was.
    origin = hasCompactOrigin_ ? compactOrigin_
                               : Point{normalFrame_.right() - bubbleSize, normalFrame_.bottom() - bubbleSize};
    // Set now and not at the reshape, so checks that run during the delay do not enter compact
    // mode again.
    compact_ = true;
    onCompact = onCompact_;
  }
  // Called from a copy after the lock is released: the mutex is not recursive, so a callback that
  // asks for savedBoundsIfCompact() would otherwise block itself.
  if (onCompact) onCompact(true);
  queue(
      [weakWindow = std::weak_ptr<Window>(window), origin](WindowModeManager& manager) {
        if (auto target = weakWindow.lock()) manager.reshapeToBubble(target, origin);
      },
      reshapeDelay);
}

void WindowModeManager::reshapeToBubble(const std::shared_ptr<Window>& window, Point origin) {
  window->deiconify();
  window->setBorderless(true);
  window->applyFloatingLevel();
  window->setTransparent(true);
  window->setFrame({origin.x, origin.y, bubbleSize, bubbleSize});
  installDragOverlay(window);
}

void WindowModeManager::installDragOverlay(const std::shared_ptr<Window>& window) {
  removeDragOverlay();
  auto overlay = std::make_shared<CompactDragView>(window);
  // The manager owns the overlay, so a strong reference back from its callbacks would keep both
  // alive for good.
  overlay->onRestore = [self = weak_from_this()] {
    auto alive = self.lock();
    if (alive && alive->window_.lock()) alive->restore();
  };
  overlay->onDragEnded = [self = weak_from_this()](Point origin) {
    auto alive = self.lock();
    if (!alive) return;
    std::lock_guard guard(alive->lock_);
    alive->compactOrigin_ = origin;
    alive->hasCompactOrigin_ = true;
  };
  window->installOverlay(overlay);
  dragOverlay_ = std::move(overlay);
}

void WindowModeManager::removeDragOverlay() {
  // The pointer doubles as the mark of an installed overlay, which makes repeated removal
  // harmless.
  if (!dragOverlay_) return;
  dragOverlay_.reset();
  if (auto window = window_.lock()) window->removeOverlay();
}

void WindowModeManager::restore() {
  if (!window_.lock()) return;
  // Queued even when already on the main queue: a click arrives from inside the overlay's
  // mouseUp(), and restoring at once could destroy the overlay while that method still runs.
  queue([](WindowModeManager& manager) { manager.restoreNow(); });
}

void WindowModeManager::restoreNow() {
  Rect frame;
  CompactCallback onCompact;
  {
    std::lock_guard guard(lock_);
    // Of several queued restores, only the first finds the flag set; the others end here.
    if (!compact_) return;
    frame = normalFrame_;
    compact_ = false;
    onCompact = onCompact_;
  }
  removeDragOverlay();
  if (auto window = window_.lock()) {
    window->setBorderless(false);
    window->applyFloatingLevel();
    window->setTransparent(false);
    window->applyStandardChrome();
    window->setFrame(frame);
  }
  if (onCompact) onCompact(false);
}

// Lets a caller store the full window's bounds instead of the bubble's; an empty result means
// there is no such replacement.
std::optional<WindowSettings> WindowModeManager::savedBoundsIfCompact() const {
  std::lock_guard guard(lock_);
  if (!compact_ || normalFrame_.width <= 0 || normalFrame_.height <= 0) return std::nullopt;
  return WindowSettings{
      static_cast<int64_t>(std::trunc(normalFrame_.x)), static_cast<int64_t>(std::trunc(normalFrame_.y)),
      static_cast<int64_t>(std::trunc(normalFrame_.width)), static_cast<int64_t>(std::trunc(normalFrame_.height))};
}

} // namespace tunewright
