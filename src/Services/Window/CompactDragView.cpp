/*
 * Tells a click from a drag between press and release, moving the window while dragging; without a
 * live window the events do nothing.
 */
#include "Services/Window/CompactDragView.h"

namespace tunewright {

void CompactDragView::mouseDown(Point global) {
  auto window = window_.lock();
  if (!window) return;
  didDrag_ = false;
  const Rect frame = window->frame();
  // Pressing at (110, 205) on a window at (100, 200) keeps (10, 5); dragging to (150, 250) then
  // puts it at (140, 245).
  dragOffset_ = {global.x - frame.x, global.y - frame.y};
}

void CompactDragView::mouseDragged(Point global) {
  auto window = window_.lock();
  if (!window) return;
  didDrag_ = true;
  const Rect frame = window->frame();
  window->setFrame({global.x - dragOffset_.x, global.y - dragOffset_.y, frame.width, frame.height});
}

void CompactDragView::mouseUp(Point) {
  auto window = window_.lock();
  if (!window) return;
  if (didDrag_) {
    if (onDragEnded) onDragEnded(window->frame().origin());
  } else if (onRestore) {
    onRestore();
  }
  didDrag_ = false;
}

} // namespace tunewright
