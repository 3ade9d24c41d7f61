/*
 * Checks how rekordbox decks are read from the texts on its screen. The first tests feed
 * positioned texts straight into parseDecks, which pairs a title line with the artist line below
 * it and reads clock, tempo and key from the values to the right. The later ones go the whole way
 * over fakes: find the application in the workspace, pick its window through the accessibility
 * interface, walk the element tree into a list of texts and parse that list. The last test puts
 * this reader behind NowPlayingDetector and lets moving clocks choose the deck.
 */
#include "Services/NowPlaying/RekordboxDetector.h"

#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingDetector.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeWorkspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunewright {
namespace {

using namespace RekordboxDetector;
using testing::FakeAccessibility;
using testing::FakeApplication;
using testing::fakeApplication;
using testing::fakeElement;
using testing::FakeElement;
using testing::fakeGroup;
using testing::fakeLabel;
using testing::FakeWorkspace;

constexpr int32_t rekordboxPid = 4242;
// Limits tested below fit this size: 495, the lowest place for a title, is 0.55 of the height 900,
// and 768, the reach of a deck to the right, is 0.48 of the width 1600.
const Rect screen{0, 0, 1600, 900};

UIAText at(std::string name, double x, double y, double width = 60, double height = 16) {
  return UIAText{std::move(name), Rect{x, y, width, height}};
}

// One deck panel's texts in walk order: title, artist, then the artist row's values.
std::vector<UIAText> panel(double x, const std::string& title, const std::string& artist,
                           const std::vector<std::string>& row) {
  // The artist sits 25 below the title at the same x, and the values start 320 to the right, 1
  // below the artist's y, so a panel meets the pairing limits checked further down.
  std::vector<UIAText> texts = {at(title, x, 120, 600, 20), at(artist, x, 145, 300, 16)};
  double valueX = x + 320;
  for (const auto& value : row) texts.push_back(at(value, valueX, 146)), valueX += 70;
  return texts;
}

std::vector<UIAText> joined(std::vector<UIAText> a, const std::vector<UIAText>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RekordboxParseDecks, TwoPanelsGiveTwoDecksInScreenOrder) {
  // The first deck reaches to x 20 + 768 = 788, so the second deck's values, from 1140 on, stay
  // out of it. The clocks become 1 * 60 + 23 = 83 and 4 * 60 + 10 = 250; the last field is the
  // title's y.
  auto texts = joined(panel(20, "Strobe", "deadmau5", {"1:23", "128.00", "8A"}),
                      panel(820, "Opus", "Eric Prydz", {"4:10", "126.00", "11B"}));
  EXPECT_EQ(parseDecks(texts, screen), (std::vector<RekordboxDeck>{{"Strobe", "deadmau5", "128.00", "8A", 83, 120},
                                                                   {"Opus", "Eric Prydz", "126.00", "11B", 250, 120}}));
}

TEST(RekordboxParseDecks, RowValuesAreClocksThenTheFirstBpmThenTheFirstOtherText) {
  struct Case {
    std::vector<std::string> row;
    std::string bpm, key;
    int64_t elapsed;
  };
  // Of several clocks the largest counts: 3:07 gives 187. "-4:10" is no clock and so becomes the
  // key, being the first text left over, while "1:75" has the shape of a clock, is not taken as
  // key and gives 0 seconds. A tempo lies from 30 to 300, both included, so 25 turns into the key.
  // A second tempo is a leftover too, hence the key "127.00". Minutes may have three digits, not
  // four: 100:00 is 6000 seconds, 1000:00 is a key.
  const Case cases[] = {
      {{"-4:10", "1:23", "128.00", "8A"}, "128.00", "-4:10", 83},
      {{"1:75", "128"}, "128", "", 0},
      {{"12:34"}, "", "", 754},
      {{"1:00", "3:07", "0:30"}, "", "", 187},
      {{"25", "301", "8A"}, "", "25", 0},
      {{"30"}, "30", "", 0},
      {{"300"}, "300", "", 0},
      {{"128.00", "127.00", "8A"}, "128.00", "127.00", 0},
      {{"Am", "8A"}, "", "Am", 0},
      {{"100:00"}, "", "", 6000},
      {{"1000:00"}, "", "1000:00", 0},
  };
  for (const auto& c : cases) {
    auto decks = parseDecks(panel(20, "Title", "Artist", c.row), screen);
    ASSERT_EQ(decks.size(), 1u);
    std::string shown;
    for (const auto& value : c.row) shown += value + " ";
    EXPECT_EQ(decks[0].bpm, c.bpm) << shown;
    EXPECT_EQ(decks[0].key, c.key) << shown;
    EXPECT_EQ(decks[0].elapsed, c.elapsed) << shown;
  }
}

TEST(RekordboxParseDecks, TitleLineMustBeTallWideAndInTheUpperPart) {
  struct Case {
    Rect title;
    bool isDeck;
  };
  // Each limit is tried on its edge and just past it: height at least 15, width at least 400, y at
  // most 495.
  const Case cases[] = {
      {{20, 120, 600, 15}, true},    {{20, 120, 600, 14.9}, false}, {{20, 120, 400, 20}, true},
      {{20, 120, 399.9, 20}, false}, {{20, 495, 600, 20}, true},    {{20, 495.1, 600, 20}, false},
  };
  for (const auto& c : cases) {
    const double y = c.title.y;
    // The artist moves along at 25 below the title and is too narrow to pass as a title itself, so
    // the title alone decides the result.
    std::vector<UIAText> texts = {UIAText{"Title", c.title}, at("Artist", 20, y + 25, 300, 14)};
    EXPECT_EQ(parseDecks(texts, screen).size(), c.isDeck ? 1u : 0u) << c.title.y << " " << c.title.height;
  }
  // The window's own top edge counts: the same title is too low in a window placed lower.
  std::vector<UIAText> texts = {at("Title", 20, 600, 600, 20), at("Artist", 20, 625, 300, 16)};
  EXPECT_EQ(parseDecks(texts, Rect{0, 200, 1600, 900}).size(), 1u);
  EXPECT_EQ(parseDecks(texts, screen).size(), 0u);
}

TEST(RekordboxParseDecks, ArtistLineIsJustBelowAndAlignedWithTheTitle) {
  auto title = at("Title", 100, 120, 600, 20);
  struct Case {
    UIAText artist;
    bool paired;
  };
  // With the title at x 100 and y 120, the artist must start below 120 and no lower than 152, 32
  // further down. Its x may differ by up to 32 either way, from 68 to 132, and its height may be
  // at most 24.
  const Case cases[] = {
      {at("A", 100, 152, 300, 16), true},  {at("A", 100, 153, 300, 16), false},   {at("A", 132, 140, 300, 16), true},
      {at("A", 133, 140, 300, 16), false}, {at("A", 68, 140, 300, 16), true},     {at("A", 100, 120, 300, 16), false},
      {at("A", 100, 140, 300, 24), true},  {at("A", 100, 140, 300, 24.5), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDecks({title, c.artist}, screen).size(), c.paired ? 1u : 0u)
        << c.artist.rect.x << "," << c.artist.rect.y << " h" << c.artist.rect.height;
  }
}

// "Lower" at 150 loses to the two texts at 140. Between those the order of the walk decides, not
// the x position, although "Second" is further left.
TEST(RekordboxParseDecks, OfTwoTextsAtTheSameHeightTheEarlierBecomesTheArtist) {
  auto decks = parseDecks(
      {at("Title", 100, 120, 600, 20), at("Lower", 100, 150), at("First", 110, 140), at("Second", 90, 140)}, screen);
  ASSERT_EQ(decks.size(), 1u);
  EXPECT_EQ(decks[0].artist, "First");
}

TEST(RekordboxParseDecks, RowValuesMustLieRightOfTheArtistWithinTheDeck) {
  auto base = panel(100, "Title", "Artist", {});
  // artist at x 100, width 300: values need x > 295, x >= 92 and x <= 100 + 0.48 * 1600 = 868.
  struct Case {
    UIAText value;
    bool onRow;
  };
  // The last four rows test the height: a value may lie up to 8 above or below the artist's 145,
  // so 137 and 153 count. A value off the row does not cost the deck, which then keeps a clock of
  // 0.
  const Case cases[] = {
      {at("1:00", 295.5, 145), true},  {at("1:00", 295, 145), false},   {at("1:00", 868, 145), true},
      {at("1:00", 868.5, 145), false}, {at("1:00", 400, 153), true},    {at("1:00", 400, 153.5), false},
      {at("1:00", 400, 137), true},    {at("1:00", 400, 136.5), false},
  };
  for (const auto& c : cases) {
    auto decks = parseDecks(joined(base, {c.value}), screen);
    ASSERT_EQ(decks.size(), 1u);
    EXPECT_EQ(decks[0].elapsed, c.onRow ? 60 : 0) << c.value.rect.x << "," << c.value.rect.y;
  }
}

TEST(RekordboxParseDecks, NoTextsNoDecks) {
  EXPECT_TRUE(parseDecks({}, screen).empty());
  EXPECT_TRUE(parseDecks({at("Lonely title", 20, 120, 600, 20)}, screen).empty());
}

TEST(RekordboxParseClock, MinutesAndSecondsOnly) {
  // Empty parts between colons are dropped, so "::1:05" has two parts and "1:" has one, which
  // gives 0. Signs are accepted on the parts, hence 60 - 5 = 55 for "1:-5", but "-1:23" gives 0.
  // In the last row the minutes equal the int64_t maximum divided by 60, rounded down; eight
  // seconds more would overflow the sum, and the text gives 0 even with ":00".
  const std::pair<const char*, int64_t> cases[] = {
      {"1:23", 83},
      {"12:34", 754},
      {"0:00", 0},
      {"1:75", 0},
      {"-1:23", 0},
      {"1:2:3", 0},
      {"123", 0},
      {"::1:05", 65},
      {"1:", 0},
      {"a:05", 0},
      {"+1:+05", 65},
      {"1:-5", 55},
      {"", 0},
      {"99999999999999999:00", 5999999999999999940},
      {"153722867280912930:00", 0},
  };
  for (auto [clock, seconds] : cases) EXPECT_EQ(parseClock(clock), seconds) << clock;
}

TEST(RekordboxApplication, MatchesIdentifierFragmentOrNameInTheDesktopsOrder) {
  struct Case {
    RunningApplication application;
    bool matches;
  };
  // The identifier need only contain the fragment. The name must match as a whole once case,
  // surrounding blanks and the ".APP" ending are ignored, so "rekordbox 6" fails. An entry whose
  // last field is true is passed over even when both texts fit.
  const Case cases[] = {
      {{"com.pioneerdj.rekordboxdj", "", 1, false}, true},
      {{"com.example.rekordboxdj.beta", "", 1, false}, true},
      {{"", " Rekordbox.APP\n", 1, false}, true},
      {{"", "rekordbox 6", 1, false}, false},
      {{"com.pioneerdj.rekordboxdj", "rekordbox", 1, true}, false},
      {{"com.example.other", "Other", 1, false}, false},
  };
  for (const auto& c : cases) {
    FakeWorkspace workspace;
    workspace.applications = {c.application};
    EXPECT_EQ(rekordboxApplication(&workspace).has_value(), c.matches) << c.application.id << "/" << c.application.name;
  }
  FakeWorkspace workspace;
  // Process 10 drops out through its last field. 12 comes before 13, so a match by name wins over
  // a later one by identifier.
  workspace.applications = {{"", "rekordbox", 10, true},
                            {"", "Finder", 11, false},
                            {"", "rekordbox", 12, false},
                            {"com.pioneerdj.rekordboxdj", "", 13, false}};
  EXPECT_EQ(rekordboxApplication(&workspace)->processIdentifier, 12);
  EXPECT_FALSE(rekordboxApplication(nullptr));
}

// A rekordbox main window with two deck panels nested in groups, the way the
// interface exposes it: toolbar, deck area with one group per deck, browser.
struct RekordboxScene {
  RekordboxScene() {
    workspace->applications = {{"com.example.finder", "Files", 100, false},
                               {"com.pioneerdj.rekordboxdj", "rekordbox", rekordboxPid, false}};
    accessibility->applications[rekordboxPid] = application;
    window->frame(0, 0, 1600, 900);
    // The window's own title is a text of the walk too; nothing sits aligned below it.
    window->titled("rekordbox");
    deck1 = deckGroup(20, "Strobe", "deadmau5", "1:23");
    deck2 = deckGroup(820, "Opus", "Eric Prydz", "0:00");
    auto toolbar =
        fakeGroup({fakeLabel("PERFORMANCE", 60, 10, 120, 18), fakeLabel("  ", 200, 10, 50, 18)}, 0, 0, 1600, 40);
    // These two lines are sized and aligned like a title with its artist. They make no deck
    // because y 600 is below the limit of 495.
    auto browser = fakeGroup({fakeLabel("Track list", 20, 600, 700, 20), fakeLabel("Artist column", 20, 622, 300, 16)},
                             0, 560, 1600, 340);
    window->children({toolbar, fakeGroup({deck1, deck2}, 0, 100, 1600, 200), browser});
    application->focus(window);
  }

  std::shared_ptr<FakeElement> deckGroup(double x, const std::string& title, const std::string& artist,
                                         const std::string& clock) {
    auto labels =
        std::vector<ElementRef>{fakeLabel(title, x, 120, 600, 20),         fakeLabel(artist, x, 145, 300, 16),
                                fakeLabel(clock, x + 320, 146, 50, 16),    fakeLabel("-3:00", x + 380, 146, 50, 16),
                                fakeLabel("128.00", x + 440, 146, 50, 16), fakeLabel("8A", x + 500, 146, 30, 16)};
    return fakeGroup(labels, x, 100, 760, 120);
  }

  std::vector<RekordboxDeck> read() { return readDecksViaAccessibility(workspace.get(), accessibility.get()); }

  std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
  std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
  std::shared_ptr<FakeApplication> application = fakeApplication();
  std::shared_ptr<FakeElement> window = fakeElement();
  std::shared_ptr<FakeElement> deck1, deck2;
};

class RekordboxScreen : public ::testing::Test, protected RekordboxScene {};

TEST_F(RekordboxScreen, ReadsBothDecksOfTheFocusedWindow) {
  auto decks = read();
  ASSERT_EQ(decks.size(), 2u);
  EXPECT_EQ(decks[0], (RekordboxDeck{"Strobe", "deadmau5", "128.00", "-3:00", 83, 120}));
  EXPECT_EQ(decks[1].title, "Opus");
  EXPECT_EQ(decks[1].elapsed, 0);
  EXPECT_EQ(accessibility->asked, std::vector<int32_t>{rekordboxPid});
}

TEST_F(RekordboxScreen, WithoutAFocusedWindowTheLargestListedWindowIsRead) {
  application->focusedAnswer = {AccessStatus::none, nullptr};
  // The listed windows cover 120000, 1440000 and again 1440000. The two extra ones have no
  // children, so finding two decks shows that the scene's own window was read.
  auto small = fakeElement(), equal = fakeElement();
  small->frame(0, 0, 400, 300).children({});
  equal->frame(0, 0, 900, 1600).children({});
  application->windows({small, window, equal});
  EXPECT_EQ(read().size(), 2u) << "of two windows of equal area the first wins";
}

TEST_F(RekordboxScreen, RefusedInterfaceIsAccessibilityDeniedForRekordbox) {
  application->focusedAnswer = {AccessStatus::refused, nullptr};
  application->windowsAnswer = {AccessStatus::refused, {}};
  try {
    read();
    FAIL();
  } catch (const NowPlayingError& error) {
    EXPECT_EQ(error.kind(), NowPlayingError::Kind::accessibilityDenied);
    EXPECT_EQ(error.app(), "rekordbox");
  }
}

TEST_F(RekordboxScreen, EverythingElseIsNoDeckWithoutAnError) {
  // Each case leaves the reader without a usable window or without deck texts. It has to return an
  // empty list, as a throw would end the loop and the test.
  const std::pair<const char*, std::function<void(RekordboxScene&)>> cases[] = {
      {"not running", [](RekordboxScene& s) { s.workspace->applications.pop_back(); }},
      {"no windows",
       [](RekordboxScene& s) {
         s.application->focusedAnswer = {AccessStatus::none, nullptr};
         s.application->windows({});
       }},
      {"window list fails otherwise",
       [](RekordboxScene& s) {
         s.application->focusedAnswer = {AccessStatus::none, nullptr};
         s.application->windowsAnswer = {AccessStatus::failed, {}};
       }},
      {"focused window unreadable, no window listed",
       [](RekordboxScene& s) {
         s.application->focusedAnswer = {AccessStatus::failed, nullptr};
       }},
      {"window 320 wide", [](RekordboxScene& s) { s.window->frame(0, 0, 320, 900); }},
      {"window 240 high", [](RekordboxScene& s) { s.window->frame(0, 0, 1600, 240); }},
      {"window without frame", [](RekordboxScene& s) { s.window->fail(FakeElement::Part::frame, AccessStatus::none); }},
      {"no deck text", [](RekordboxScene& s) { s.window->children({}); }},
      {"unreachable application", [](RekordboxScene& s) { s.accessibility->applications.clear(); }},
  };
  for (const auto& [name, arrange] : cases) {
    RekordboxScene scene;
    arrange(scene);
    EXPECT_THAT(scene.read(), ::testing::IsEmpty()) << name;
  }
}

TEST_F(RekordboxScreen, UnreadableAttributesOnlyCostThatElementsPart) {
  // Deck 1's artist loses its frame: deck 1 has no artist line any more, deck 2 is still read.
  std::static_pointer_cast<FakeElement>(deck1->childrenAnswer.value[1])
      ->fail(FakeElement::Part::frame, AccessStatus::failed);
  // A group whose children cannot be read contributes nothing below it.
  auto unreadable = fakeElement();
  unreadable->fail(FakeElement::Part::children, AccessStatus::failed);
  window->children({fakeGroup({deck1}), fakeGroup({deck2}), unreadable});
  auto decks = read();
  // Deck 1 still has its title, but its row values start 320 to the right, far beyond the 32
  // allowed for an artist line, so nothing can take the artist's place.
  ASSERT_EQ(decks.size(), 1u);
  EXPECT_EQ(decks[0].title, "Opus");
}

TEST(RekordboxWalk, CollectsTitleElseValueTrimmedWithAPositiveFrameDownToLevel32) {
  auto root = fakeElement();
  // A title goes before a value, and blank space is trimmed first, so a title of spaces gives way
  // to the value. An element of zero width is dropped, and so is one with neither title nor
  // readable value.
  auto titled = fakeLabel("value text", 0, 0, 10, 10);
  titled->titled(" \n Title text \t");
  auto blankTitle = fakeLabel("  value wins  ", 0, 0, 10, 10);
  blankTitle->titled("   ");
  auto zeroWidth = fakeLabel("zero", 0, 0, 0, 10);
  auto notText = fakeElement();
  notText->fail(FakeElement::Part::value, AccessStatus::failed).frame(0, 0, 10, 10);
  root->children({titled, blankTitle, zeroWidth, notText});

  // A chain where the element of level n shows "level n".
  std::shared_ptr<FakeElement> chain = fakeLabel("level 34", 0, 0, 5, 5);
  // Built from the innermost element outwards, so that chain ends as level 1, which hangs directly
  // below the root.
  for (int level = 33; level >= 1; --level) {
    auto parent = fakeLabel("level " + std::to_string(level), 0, 0, 5, 5);
    parent->children({chain});
    chain = parent;
  }
  root->children({titled, blankTitle, zeroWidth, notText, chain});

  std::vector<UIAText> texts;
  walkUIAText(*root, 0, texts);
  // Two labels and levels 1 to 32 remain. The root is level 0 and has no text; 33 and 34 lie below
  // the limit.
  ASSERT_EQ(texts.size(), 2u + 32u);
  EXPECT_EQ(texts[0].name, "Title text");
  EXPECT_EQ(texts[1].name, "value wins");
  EXPECT_EQ(texts.back().name, "level 32");
}

// The dispatcher with the real reader over a fake screen: clocks that move pick the deck.
TEST_F(RekordboxScreen, DispatcherReportsTheDeckWhoseClockMoves) {
  auto environment = DetectionEnvironment{};
  // No process table: no process probe answers yes.
  environment.workspace = workspace;
  environment.accessibility = accessibility;
  // The detector must be the same one for both calls, since it remembers the clocks of the first.
  NowPlayingDetector detector(standardSources(environment));
  EXPECT_EQ(detector.current(),
            (NowPlayingTrack{"Strobe", "deadmau5", "", "", 128, "-3:00", "rekordbox", "rekordbox deck metadata"}));
  // Deck 2 starts; deck 1 keeps running: the one started last (smaller clock) is on air.
  window->children(
      {fakeGroup({deckGroup(20, "Strobe", "deadmau5", "1:25"), deckGroup(820, "Opus", "Eric Prydz", "0:02")})});
  // Both clocks moved, 83 to 85 and 0 to 2, and the smaller one decides.
  EXPECT_EQ(detector.current().title, "Opus");
}

} // namespace
} // namespace tunewright
