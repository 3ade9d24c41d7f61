#include "Services/NowPlaying/RekordboxDetector.h"

#include "Models/Text.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/ProcessUtils.h"
#include "Services/NowPlaying/TextScan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <re2/re2.h>

namespace tunewright::RekordboxDetector {
namespace {

// The ids rekordbox goes by: the one macOS gives it, and a piece of it that
// its other editions keep. Where no platform id names it, its name does.
constexpr std::string_view macId = "com.pioneerdj.rekordboxdj";
constexpr std::string_view idFragment = "rekordboxdj";
constexpr std::string_view applicationName = "rekordbox";

bool isRekordbox(const RunningApplication& application) {
  return application.id == macId || text::contains(application.id, idFragment) ||
         ProcessUtils::normalize(application.name) == applicationName;
}

double area(const Rect& rect) { return rect.width * rect.height; }

bool isClock(const std::string& value) {
  return !text::startsWith(value, "-") && RE2::FullMatch(value, clockPattern());
}

// Both ends of the range count. The range keeps other numbers on the row, such as a 7, from being
// taken for a tempo.
bool isBpm(const std::string& value) {
  auto number = scan::parseDouble(value);
  return number && *number >= 30 && *number <= 300;
}

// The artist line: just below the title, left-aligned with it, not taller;
// looked for among `near` (indices into `texts`, in screen order).
const UIAText* artistLine(const std::vector<UIAText>& texts, const std::vector<uint32_t>& near, const UIAText& title) {
  const UIAText* artist = nullptr;
  for (uint32_t at : near) {
    const UIAText& u = texts[at];
    const double below = u.rect.y - title.rect.y;
    if (std::abs(u.rect.x - title.rect.x) > 32 || below <= 0 || below > 32) continue;
    if (u.rect.height > title.rect.height + 4) continue;
    if (!artist || u.rect.y < artist->rect.y) artist = &u;
  }
  return artist;
}

/// The texts by their height on screen, so that the lines near a title are
/// found by a search instead of a look at every text.
class Rows {
public:
  explicit Rows(const std::vector<UIAText>& texts) : texts_(texts) {
    for (uint32_t i = 0; i < texts.size(); ++i) (std::isnan(texts[i].rect.y) ? unplaced_ : placed_).push_back(i);
    std::stable_sort(placed_.begin(), placed_.end(),
                     [&texts](uint32_t a, uint32_t b) { return texts[a].rect.y < texts[b].rect.y; });
  }

  /// The texts whose y is within `from` to `to` (a little wider, so no
  /// rounding hides one the exact tests admit), and those without a y if
  /// asked, in screen order.
  const std::vector<uint32_t>& between(double from, double to, bool unplacedToo) {
    if (std::isfinite(from) && std::isfinite(to)) {
      from -= 1e-6 * std::max(1.0, std::abs(from));
      to += 1e-6 * std::max(1.0, std::abs(to));
    }
    found_.clear();
    auto at = std::lower_bound(placed_.begin(), placed_.end(), from,
                               [this](uint32_t i, double y) { return texts_[i].rect.y < y; });
    for (; at != placed_.end() && texts_[*at].rect.y <= to; ++at) found_.push_back(*at);
    if (unplacedToo) found_.insert(found_.end(), unplaced_.begin(), unplaced_.end());
    std::sort(found_.begin(), found_.end());
    return found_;
  }

private:
  const std::vector<UIAText>& texts_;
  std::vector<uint32_t> placed_, unplaced_;
  std::vector<uint32_t> found_;
};

bool isTitleLine(const UIAText& t, const Rect& root) {
  return t.rect.height >= 15 && t.rect.width >= 0.25 * root.width && t.rect.y <= root.y + 0.55 * root.height;
}

bool onArtistRow(const UIAText& v, const UIAText& artist, const UIAText& title, const Rect& root) {
  return std::abs(v.rect.y - artist.rect.y) <= 8 && v.rect.x > artist.rect.x + 0.65 * artist.rect.width &&
         v.rect.x >= title.rect.x - 8 && v.rect.x <= title.rect.x + 0.48 * root.width;
}

} // namespace

const re2::RE2& clockPattern() {
  static const re2::RE2 pattern(R"(^\d{1,3}:\d{2}$)");
  return pattern;
}

std::optional<RunningApplication> rekordboxApplication(const Workspace* workspace) {
  if (!workspace) return std::nullopt;
  for (const auto& application : workspace->runningApplications()) {
    // An application that has ended may still be listed; skipping it lets a later running one be
    // found.
    if (application.isTerminated) continue;
    if (isRekordbox(application)) return application;
  }
  return std::nullopt;
}

std::vector<RekordboxDeck> readDecksViaAccessibility(const Workspace* workspace, Accessibility* accessibility) {
  auto application = rekordboxApplication(workspace);
  if (!application || !accessibility) return {};
  auto element = accessibility->application(application->processIdentifier);
  if (!element) return {};

  ElementRef window = rekordboxWindowElement(*element);
  if (!window) return {};

  const Rect frame = frameOf(*window);
  if (!(frame.width > 320 && frame.height > 240)) return {};

  std::vector<UIAText> texts;
  walkUIAText(*window, 0, texts);
  return parseDecks(texts, frame);
}

ElementRef rekordboxWindowElement(AccessibleApplication& application) {
  if (auto focused = application.focusedWindow(); focused.answered() && focused.value) return focused.value;

  const auto listed = application.windows();
  if (listed.status == AccessStatus::refused) throw NowPlayingError::accessibilityDenied("rekordbox");
  if (!listed.answered()) return nullptr;
  ElementRef best;
  double bestArea = 0;
  for (const auto& window : listed.value) {
    if (!window) continue;
    const double windowArea = area(frameOf(*window));
    if (!best || windowArea > bestArea) {
      best = window;
      bestArea = windowArea;
    }
  }
  return best;
}

void walkUIAText(AccessibleElement& element, int depth, std::vector<UIAText>& texts) {
  if (depth > deepestLevel) return;
  if (auto name = elementName(element)) {
    const Rect rect = frameOf(element);
    if (rect.width > 0 && rect.height > 0) texts.push_back(UIAText{std::move(*name), rect});
  }
  auto children = element.children();
  if (!children.answered()) return;
  for (const auto& child : children.value) {
    if (child) walkUIAText(*child, depth + 1, texts);
  }
}

std::optional<std::string> elementName(AccessibleElement& element) {
  for (auto read : {&AccessibleElement::title, &AccessibleElement::value}) {
    auto answer = (element.*read)();
    if (!answer.answered()) continue;
    std::string name = text::trimmed(answer.value);
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

Rect frameOf(AccessibleElement& element) {
  auto frame = element.frame();
  return frame.answered() ? frame.value : Rect{};
}

std::vector<RekordboxDeck> parseDecks(const std::vector<UIAText>& texts, const Rect& root) {
  std::vector<RekordboxDeck> decks;
  Rows rows(texts);
  for (const auto& title : texts) {
    if (!isTitleLine(title, root)) continue;
    // A text without a y passes the artist line's test of height (NaN compares false).
    const double y = title.rect.y;
    const UIAText* artist =
        artistLine(texts, rows.between(y, std::isfinite(y) ? y + 32 : y, /*unplacedToo=*/true), title);
    if (!artist) continue;

    RekordboxDeck deck{title.name, artist->name, "", "", 0, title.rect.y};
    if (!std::isfinite(artist->rect.y)) {
      decks.push_back(std::move(deck)); // nothing can be level with it
      continue;
    }
    bool haveBpm = false, haveKey = false;
    for (uint32_t at : rows.between(artist->rect.y - 8, artist->rect.y + 8, /*unplacedToo=*/false)) {
      const UIAText& v = texts[at];
      if (!onArtistRow(v, *artist, title, root)) continue;
      if (isClock(v.name)) {
        deck.elapsed = std::max(deck.elapsed, parseClock(v.name));
      } else if (!haveBpm && isBpm(v.name)) {
        deck.bpm = v.name;
        haveBpm = true;
      } else if (!haveKey) {
        // Whatever the first other value shows becomes the key; its form is not checked.
        deck.key = v.name;
        haveKey = true;
      }
    }
    decks.push_back(std::move(deck));
  }
  return decks;
}

int64_t parseClock(std::string_view clock) {
  // Tested on the text because the number loses the sign: in "-0:30" the minutes are just 0, and
  // the result would be 30.
  if (text::startsWith(clock, "-")) return 0;
  auto pieces = scan::split(clock, ":", scan::Empty::drop);
  // Exactly two pieces are accepted, so "1:02:03" gives 0, the same result as for other unusable
  // texts.
  if (pieces.size() != 2) return 0;
  auto minutes = scan::parseInt64(pieces[0]);
  auto seconds = scan::parseInt64(pieces[1]);
  if (!minutes || !seconds || *seconds > 59) return 0;
  // Guards the arithmetic for absurd texts instead of overflowing.
  constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 60 - 60;
  if (*minutes > limit || *minutes < -limit || *seconds < -limit) return 0;
  return *minutes * 60 + *seconds;
}

} // namespace tunewright::RekordboxDetector
