#pragma once

#include "Models/AppConfig.h"
#include "Platform/MainQueue.h"
#include "Platform/Window.h"
#include "Services/Window/CompactDragView.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tunewright {

/// Compact mode: when the main window is iconified it becomes, a moment later,
/// a borderless transparent 82 × 82 bubble that floats above everything, with a
/// CompactDragView over it (drag to move, click to restore the full window at
/// its last frame). The first bubble sits in the bottom-right corner of the last
/// normal frame; later ones where the bubble was last put.
///
/// Window work runs on the main queue; `savedBoundsIfCompact()` may be called
/// from any thread. `onCompact` is called outside the lock: true when compact
/// mode is entered (before the reshape), false once the full frame is back.
/// Create it with std::make_shared: queued work and the overlay hold it weakly.
class WindowModeManager : public std::enable_shared_from_this<WindowModeManager> {
public:
  using CompactCallback = std::function<void(bool compact)>;
  static constexpr MainQueue::Duration checkPeriod{100};
  static constexpr MainQueue::Duration reshapeDelay{140};
  static constexpr double bubbleSize = 82;

  explicit WindowModeManager(MainQueue& queue);
  ~WindowModeManager();
  WindowModeManager(const WindowModeManager&) = delete;
  WindowModeManager& operator=(const WindowModeManager&) = delete;

  /// Watches `window` (weakly) with a check every 0.1 s, replacing an earlier callback.
  void start(std::weak_ptr<Window> window, CompactCallback onCompact);
  /// Queued: removes the overlay and ends the checks; the shape stays as it is.
  void stop();
  /// Queued: back to the full window at the normal frame, if compact.
  void restore();
  /// The normal frame truncated to integers while compact with a usable frame.
  std::optional<WindowSettings> savedBoundsIfCompact() const;

  /// One pass of the watch: records the normal frame, or enters compact mode
  /// when the window was iconified, or records where the bubble is.
  void check();

private:
  void scheduleCheck();
  void enterCompact(const std::shared_ptr<Window>& window);
  void reshapeToBubble(const std::shared_ptr<Window>& window, Point origin);
  void installDragOverlay(const std::shared_ptr<Window>& window);
  void removeDragOverlay();
  void restoreNow();
  /// Runs `work` on the main queue only while this manager lives.
  void queue(std::function<void(WindowModeManager&)> work, MainQueue::Duration delay = MainQueue::Duration::zero());

  MainQueue& mainQueue_;

  mutable std::mutex lock_; // guards the four fields below
  Rect normalFrame_{0, 0, 461, 592};
  bool compact_ = false;
  Point compactOrigin_;
  bool hasCompactOrigin_ = false;

  MainQueue::TimerId watchTimer_ = 0;
  bool watching_ = false;
  std::shared_ptr<CompactDragView> dragOverlay_;
  std::weak_ptr<Window> window_;
  CompactCallback onCompact_;
};

} // namespace tunewright
