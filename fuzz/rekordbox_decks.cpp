// rekordbox's window texts: parseDecks over any laid-out texts finds decks
// named by those texts, with a clock within 0 to 999:59 and a BPM within 30
// to 300 or none; parseClock reads a whole "m:ss" clock exactly. Input: one
// line "x y width height" for the window, then one line per text with its
// frame the same way and its name after the fourth number.
#include "FuzzCheck.h"

#include "Models/Text.h"
#include "Services/NowPlaying/RekordboxDetector.h"
#include "Services/NowPlaying/TextScan.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>

using namespace tunewright;
using namespace tunewright::RekordboxDetector;

namespace {

constexpr int64_t longestClock = 999 * 60 + 59;

bool named(const std::vector<UIAText>& texts, const std::string& name) {
  return std::any_of(texts.begin(), texts.end(), [&](const UIAText& t) { return t.name == name; });
}

// Four numbers and the rest of the line; none when a number does not read.
std::optional<UIAText> framedText(std::string_view line) {
  double values[4];
  for (double& value : values) {
    const size_t end = std::min(line.find(' '), line.size());
    auto number = scan::parseDouble(line.substr(0, end));
    if (!number) return std::nullopt;
    value = *number;
    line.remove_prefix(std::min(end + 1, line.size()));
  }
  return UIAText{std::string(line), AXRect{values[0], values[1], values[2], values[3]}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const auto lines = scan::split(fuzz::asText(data, size), "\n", scan::Empty::keep);
  if (lines.empty() || lines.size() > 200) return 0; // the layout is quadratic in the texts
  auto window = framedText(lines[0] + " ");
  if (!window) return 0;
  std::vector<UIAText> texts;
  for (size_t i = 1; i < lines.size(); ++i) {
    auto item = framedText(lines[i]);
    if (!item) continue;
    const std::string& name = item->name;
    const int64_t clock = parseClock(name);
    if (RE2::FullMatch(name, clockPattern())) {
      const auto colon = name.find(':');
      const int64_t expected =
          *scan::parseInt64(name.substr(0, colon)) * 60 + *scan::parseInt64(name.substr(colon + 1));
      FUZZ_REQUIRE(clock == (name[colon + 1] <= '5' ? expected : 0), "a whole clock reads as m * 60 + s");
      FUZZ_REQUIRE(clock >= 0 && clock <= longestClock, "a clock within 0 to 999:59");
    }
    // What the collector hands on: trimmed names, never empty, frames of positive size.
    item->name = text::trimmed(item->name);
    if (item->name.empty() || !(item->rect.width > 0) || !(item->rect.height > 0)) continue;
    texts.push_back(std::move(*item));
  }
  const AXRect root = window->rect;

  const auto decks = parseDecks(texts, root);
  FUZZ_REQUIRE(decks.empty() || decks.size() < texts.size(), "a deck takes a title and an artist line");
  for (const auto& deck : decks) {
    FUZZ_REQUIRE(!deck.title.empty() && named(texts, deck.title), "the title is one of the texts");
    FUZZ_REQUIRE(!deck.artist.empty() && named(texts, deck.artist), "the artist is one of the texts");
    FUZZ_REQUIRE(deck.elapsed >= 0 && deck.elapsed <= longestClock, "elapsed within 0 to 999:59");
    if (deck.bpm.empty()) continue;
    auto bpm = scan::parseDouble(deck.bpm);
    FUZZ_REQUIRE(bpm && *bpm >= 30 && *bpm <= 300, "a BPM within 30 to 300");
  }
  return 0;
}
