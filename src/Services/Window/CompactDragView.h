#pragma once

#include "Platform/Window.h"

#include <functional>
#include <memory>

namespace tunewright {

/// The transparent overlay over the compact bubble: it takes every mouse event,
/// so none reaches the page beneath. A press followed by any drag event, however
/// small, moves the window with the pointer and reports the new origin; a press
/// released without a drag asks for the restore. Main thread only.
class CompactDragView final : public PointerReceiver {
public:
  explicit CompactDragView(std::weak_ptr<Window> window) : window_(std::move(window)) {}

  std::function<void()> onRestore;
  std::function<void(Point origin)> onDragEnded;

  void mouseDown(Point global) override;
  void mouseDragged(Point global) override;
  void mouseUp(Point global) override;

private:
  std::weak_ptr<Window> window_;
  Point dragOffset_;
  bool didDrag_ = false;
};

} // namespace tunewright
