#pragma once

#include "Models/AppConfig.h"
#include "Platform/Screens.h"
#include "Platform/Window.h"

#include <optional>
#include <string>
#include <vector>

namespace tunewright {

class ConfigStore;

/// Where the main window goes and how big it is: the saved frame, the
/// reachability test against the monitors, the title-bar inset for the page.
namespace WindowPlacement {

/// The normal window's smallest content size.
inline constexpr Size minimumSize{376, 495};
/// A window is reachable when at least this much of it lies on one monitor.
inline constexpr double reachableSide = 120;
/// The title searched for when the main window is not at hand.
inline constexpr const char* windowTitle = "Tunewright";

/// The saved size, at least the minimum size.
Size contentSize(const WindowSettings& saved);

/// A negative saved origin (nothing saved) centres the window; otherwise the
/// saved origin with the saved size, at least the window's minimum size. Then
/// a frame too large for the monitor it lands on is fitted to it (a HiDPI
/// start, a frame saved on a larger monitor).
void applySavedWindowFrame(const WindowSettings& saved, Window& window, const Screens& screens);

/// `frame` with the window manager's `decorations` around its content, made to
/// fit the work area it overlaps most: a frame larger than that area shrinks to
/// it (never below `minimum`) and moves as little as it must to lie wholly
/// inside; a frame that fits is kept as it is. A frame on no work area only
/// shrinks, to fit the smallest one, and stays where it is (the reachability
/// test then centres it). No work area: the frame as it is.
Rect fitToWorkArea(const Rect& frame, Size decorations, Size minimum, const std::vector<Rect>& workAreas);

/// Whether at least 120 × 120 of `frame` lies on one of the work areas.
bool isReachable(const Rect& frame, const std::vector<Rect>& workAreas);

/// Centres an unreachable window and saves its new frame (a save failure is
/// ignored); a reachable one stays as it is.
void ensureWindowIsVisible(Window& window, const Screens& screens, ConfigStore& store);

/// A frame as the settings store keeps it: each value truncated to an integer.
WindowSettings settingsOf(const Rect& frame);

/// The page's inset beside the window buttons: 54 without a minimise button in
/// the content; else its right edge (content coordinates) plus 6, rounded up, at least 48.
double titlebarInset(const std::optional<Rect>& minimiseButton);
/// The script that hands the inset to the page as `--macos-titlebar-inset`.
std::string titlebarInsetScript(double inset);

} // namespace WindowPlacement
} // namespace tunewright
