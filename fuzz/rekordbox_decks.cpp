// rekordbox's window texts: parseDecks over any laid-out texts finds decks
// named by those texts, with a clock within 0 to 999:59 and a BPM within 30
// to 300 or none, and exactly the decks a look at every pair of texts finds
// (it searches the texts by height instead); parseClock reads a whole "m:ss"
// clock exactly. Input: one
// line "x y width height" for the window, then one line per text with its
// frame the same way and its name after the fourth number.
#include "FuzzCheck.h"

#include "Models/Text.h"
#include "Services/NowPlaying/RekordboxDetector.h"
#include "Services/NowPlaying/TextScan.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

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
  return UIAText{std::string(line), Rect{values[0], values[1], values[2], values[3]}};
}

// The layout rules applied to every pair of texts, as the search must apply them.
std::vector<std::pair<std::string, std::string>> everyPair(const std::vector<UIAText>& texts, const Rect& root) {
  std::vector<std::pair<std::string, std::string>> decks;
  for (const auto& title : texts) {
    if (!(title.rect.height >= 15 && title.rect.width >= 0.25 * root.width &&
          title.rect.y <= root.y + 0.55 * root.height))
      continue;
    const UIAText* artist = nullptr;
    for (const auto& u : texts) {
      const double below = u.rect.y - title.rect.y;
      if (std::abs(u.rect.x - title.rect.x) > 32 || below <= 0 || below > 32) continue;
      if (u.rect.height > title.rect.height + 4) continue;
      if (!artist || u.rect.y < artist->rect.y) artist = &u;
    }
    if (!artist) continue;
    std::string row; // every text level with the artist, in order
    for (const auto& v : texts) {
      if (std::abs(v.rect.y - artist->rect.y) <= 8 && v.rect.x > artist->rect.x + 0.65 * artist->rect.width &&
          v.rect.x >= title.rect.x - 8 && v.rect.x <= title.rect.x + 0.48 * root.width)
        row += v.name + "\n";
    }
    decks.emplace_back(title.name + "\n" + artist->name, row);
  }
  return decks;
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
  const Rect root = window->rect;

  const auto decks = parseDecks(texts, root);
  FUZZ_REQUIRE(decks.empty() || decks.size() < texts.size(), "a deck takes a title and an artist line");
  const auto expected = everyPair(texts, root);
  FUZZ_REQUIRE(decks.size() == expected.size(), "the search finds the decks every pair finds");
  for (size_t i = 0; i < decks.size(); ++i) {
    FUZZ_REQUIRE(decks[i].title + "\n" + decks[i].artist == expected[i].first, "the same title and artist lines");
    // What the deck took from its row is on that row.
    for (const std::string* value : {&decks[i].bpm, &decks[i].key})
      FUZZ_REQUIRE(value->empty() || expected[i].second.find(*value + "\n") != std::string::npos,
                   "BPM and key come from the artist's row");
  }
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
