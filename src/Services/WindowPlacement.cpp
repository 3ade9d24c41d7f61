/*
 * Turns saved window settings into a size and a frame, tests a frame against the monitors' work
 * areas and works out the page's title-bar inset. The functions keep no state.
 * ensureWindowIsVisible judges the frame the window has at that moment, so a saved frame must be
 * applied before it is called.
 */
#include "Services/WindowPlacement.h"

#include "Services/ConfigStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tunewright::WindowPlacement {

Size contentSize(const WindowSettings& saved) {
  return {std::max(static_cast<double>(saved.width), minimumSize.width),
          std::max(static_cast<double>(saved.height), minimumSize.height)};
}

void applySavedWindowFrame(const WindowSettings& saved, Window& window) {
  // One negative coordinate is enough: a saved (-5, 200) is centred too, and the saved size is not
  // applied on this path.
  if (saved.x < 0 || saved.y < 0) {
    window.center();
    return;
  }
  const Size minimum = window.minSize();
  const double width = std::max(static_cast<double>(saved.width), std::trunc(minimum.width));
  const double height = std::max(static_cast<double>(saved.height), std::trunc(minimum.height));
  window.setFrame({static_cast<double>(saved.x), static_cast<double>(saved.y), width, height});
}

bool isReachable(const Rect& frame, const std::vector<Rect>& workAreas) {
  return std::any_of(workAreas.begin(), workAreas.end(), [&](const Rect& area) {
    // Areas are judged singly: 100 visible on each of two monitors does not add up to the required
    // 120.
    const Rect visible = intersection(area, frame);
    return visible.width >= reachableSide && visible.height >= reachableSide;
  });
}

void ensureWindowIsVisible(Window& window, const Screens& screens, ConfigStore& store) {
  if (isReachable(window.frame(), screens.visibleFrames())) return;
  window.center();
  try {
    // The frame is read again after centring, so the new position is stored.
    store.saveWindowFrame(settingsOf(window.frame()));
  } catch (...) {
    // The window stays where it is now; the old frame is simply kept on disk.
  }
}

WindowSettings settingsOf(const Rect& frame) {
  return {static_cast<int64_t>(std::trunc(frame.x)), static_cast<int64_t>(std::trunc(frame.y)),
          static_cast<int64_t>(std::trunc(frame.width)), static_cast<int64_t>(std::trunc(frame.height))};
}

double titlebarInset(const std::optional<Rect>& minimiseButton) {
  if (!minimiseButton) return 54;
  // A right edge of 70.2 gives 76.2, hence 77; one of 30 gives 36, hence 48.
  return std::max(48.0, std::ceil(minimiseButton->right() + 6));
}

std::string titlebarInsetScript(double inset) {
  char number[32];
  std::snprintf(number, sizeof number, "%.1f", inset);
  return std::string("document.documentElement.style.setProperty('--macos-titlebar-inset', '") + number + "px');";
}

} // namespace tunewright::WindowPlacement
