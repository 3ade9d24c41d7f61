#pragma once

#include "Platform/Accessibility.h"
#include "Platform/Workspace.h"
#include "Services/NowPlaying/RekordboxDeck.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

/// Reads rekordbox's deck panels off its main window through the
/// accessibility interface: every visible text with its frame, then the
/// panels recognised by their layout (a wide title line in the upper 55 % of
/// the window, the artist just below it, clock, BPM and key on the artist's
/// row to its right). Stateless; every call blocks while the interface
/// answers. Which deck is on air is decided by NowPlayingDetector.
namespace tunewright::RekordboxDetector {

/// One collected text: trimmed, never empty, with a frame of positive size.
struct UIAText {
  std::string name;
  Rect rect;
  bool operator==(const UIAText&) const = default;
};

inline constexpr int deepestLevel = 32; ///< the window is level 0

/// The first running, not terminated rekordbox in the desktop's order; none
/// for a null workspace.
std::optional<RunningApplication> rekordboxApplication(const Workspace* workspace);

/// The decks on screen; none when rekordbox is not running, shows no window,
/// its window is not above 320 x 240 or holds no deck. Throws
/// accessibilityDenied("rekordbox") when the interface refuses.
std::vector<RekordboxDeck> readDecksViaAccessibility(const Workspace* workspace, Accessibility* accessibility);

/// The focused window, else the largest listed window (the first of equal
/// ones); null when there is none. Throws accessibilityDenied when the window
/// list is `refused`.
ElementRef rekordboxWindowElement(AccessibleApplication& application);

/// Appends the texts of `element` and its descendants, depth first.
void walkUIAText(AccessibleElement& element, int depth, std::vector<UIAText>& texts);

/// The title, else the value, trimmed; none when both are empty or unreadable.
std::optional<std::string> elementName(AccessibleElement& element);

/// The element's frame; the zero rectangle when it cannot be read.
Rect frameOf(AccessibleElement& element);

/// The deck panels among `texts` in a window with frame `root`, in the
/// order of their titles in the list.
std::vector<RekordboxDeck> parseDecks(const std::vector<UIAText>& texts, const Rect& root);

/// "m:ss" (up to three minute digits) in seconds; 0 when it is no clock.
int64_t parseClock(std::string_view text);

/// The whole-text clock pattern, built once.
const re2::RE2& clockPattern();

} // namespace tunewright::RekordboxDetector
