/*
 * Computes where the window goes on the available screens and applies it. A saved frame is set
 * first, then read back and shrunk or shifted if it is too large for its work area; a separate
 * check centres a window of which too little can be seen. Frames exclude the window's decorations,
 * which are added for fitting and taken off again. The last functions derive the titlebar inset
 * and the script that hands it to the page.
 */
#include "Services/Window/WindowPlacement.h"

#include "Services/Settings/ConfigStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tunewright::WindowPlacement {

namespace {

double surface(const Rect& r) { return r.width * r.height; }

/// The work area `outer` overlaps most; none when it overlaps none.
const Rect* landingArea(const Rect& outer, const std::vector<Rect>& workAreas) {
  const Rect* best = nullptr;
  double bestOverlap = 0;
  for (const Rect& candidate : workAreas) {
    const double overlap = surface(intersection(candidate, outer));
    // Strictly greater, so the earlier area wins a tie and an overlap of zero never counts.
    if (overlap > bestOverlap) {
      best = &candidate;
      bestOverlap = overlap;
    }
  }
  return best;
}

/// `start` moved as little as it must for `length` to lie within [low, low + room]; `low` when it cannot.
double slideInto(double start, double length, double low, double room) {
  // The outer max lets the low edge win. With low 0 and room 1200, a length of 400 at 900 moves to
  // 800, while a length of 1500 starts at 0 and runs over the far end.
  return std::max(low, std::min(start, low + room - length));
}

} // namespace

Size contentSize(const WindowSettings& saved) {
  return {std::max(static_cast<double>(saved.width), minimumSize.width),
          std::max(static_cast<double>(saved.height), minimumSize.height)};
}

void applySavedWindowFrame(const WindowSettings& saved, Window& window, const Screens& screens) {
  // One negative coordinate is enough to centre the window; the saved size is then not applied
  // either.
  const bool centred = saved.x < 0 || saved.y < 0;
  if (centred) {
    window.center();
  } else {
    const Size minimum = window.minSize();
    const double width = std::max(static_cast<double>(saved.width), std::trunc(minimum.width));
    const double height = std::max(static_cast<double>(saved.height), std::trunc(minimum.height));
    window.setFrame({static_cast<double>(saved.x), static_cast<double>(saved.y), width, height});
  }
  const Rect frame = window.frame();
  const Rect fitted = fitToWorkArea(frame, window.decorationSize(), window.minSize(), screens.visibleFrames());
  if (fitted == frame) return;
  window.setFrame(fitted);
  // Shrinking changed the size, so the earlier centring no longer holds.
  if (centred) window.center();
}

Rect fitToWorkArea(const Rect& frame, Size decorations, Size minimum, const std::vector<Rect>& workAreas) {
  if (workAreas.empty()) return frame;
  const Rect outer{frame.x, frame.y, frame.width + decorations.width, frame.height + decorations.height};
  const Rect* landing = landingArea(outer, workAreas);
  // When the frame touches no work area, the one with the smallest surface sets the size limit,
  // and the position is left alone.
  const Rect& target =
      landing ? *landing : *std::min_element(workAreas.begin(), workAreas.end(), [](const Rect& a, const Rect& b) {
        return surface(a) < surface(b);
      });
  // Only size matters here: a frame that would fit is returned unchanged even if part of it lies
  // outside the area.
  if (outer.width <= target.width && outer.height <= target.height) return frame;
  Rect fitted = frame;
  // For a width of 1400, decorations of 10 and an area 1280 wide this gives 1270; a larger minimum
  // wins, even if the window then exceeds the area.
  fitted.width = std::max(minimum.width, std::min(frame.width, target.width - decorations.width));
  fitted.height = std::max(minimum.height, std::min(frame.height, target.height - decorations.height));
  if (!landing) return fitted;
  fitted.x = slideInto(frame.x, fitted.width + decorations.width, target.x, target.width);
  fitted.y = slideInto(frame.y, fitted.height + decorations.height, target.y, target.height);
  return fitted;
}

bool isReachable(const Rect& frame, const std::vector<Rect>& workAreas) {
  return std::any_of(workAreas.begin(), workAreas.end(), [&](const Rect& area) {
    const Rect visible = intersection(area, frame);
    // One area alone must show enough in both directions; parts seen on two screens are not added
    // up.
    return visible.width >= reachableSide && visible.height >= reachableSide;
  });
}

void ensureWindowIsVisible(Window& window, const Screens& screens, ConfigStore& store) {
  if (isReachable(window.frame(), screens.visibleFrames())) return;
  window.center();
  try {
    // Read after centring, so the stored frame is the new one.
    store.saveWindowFrame(settingsOf(window.frame()));
  } catch (...) {
    // The window stays where it is now; the old frame is simply kept on disk.
  }
}

WindowSettings settingsOf(const Rect& frame) {
  // Truncation goes toward zero, so -3.7 becomes -3 and -0.5 becomes 0.
  return {static_cast<int64_t>(std::trunc(frame.x)), static_cast<int64_t>(std::trunc(frame.y)),
          static_cast<int64_t>(std::trunc(frame.width)), static_cast<int64_t>(std::trunc(frame.height))};
}

double titlebarInset(const std::optional<Rect>& minimiseButton) {
  if (!minimiseButton) return 54;
  // A right edge at 60.2 gives 66.2, rounded up to 67; one at 20 gives 26, raised to 48.
  return std::max(48.0, std::ceil(minimiseButton->right() + 6));
}

std::string titlebarInsetScript(double inset) {
  char number[32];
  // One decimal is always written, so 54 becomes "54.0px" in the script.
  std::snprintf(number, sizeof number, "%.1f", inset);
  return std::string("document.documentElement.style.setProperty('--macos-titlebar-inset', '") + number + "px');";
}

} // namespace tunewright::WindowPlacement
