// When a recommendation names a track of the library: the same recording
// under other spellings matches, other recordings never do.
#include "Services/Library/TrackMatching.h"
#include "Models/Text.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

using TrackMatching::matchKey;

// One row of the table: a recommendation's spelling, the library's spelling, and whether their
// keys must agree. Rows are filled by position, artist before title on both sides.
struct Pair {
  const char* artist;
  const char* title;
  const char* libraryArtist;
  const char* libraryTitle;
  bool same;
};

TEST(TrackMatchingTest, TheSameRecordingMatchesAndOthersDoNot) {
  // Rows with true show what a key may ignore, rows with false what it must keep, so a loosened
  // rule has to satisfy both kinds. Bytes given as hex escapes end at the first character that is
  // no hex digit: \x88 before "yksopp" is one byte, but a letter from a to f there would be read
  // into the escape.
  const Pair pairs[] = {
      // case, accents, punctuation
      {"Daft Punk", "One More Time", "DAFT PUNK", "one more time", true},
      {"Beyoncé", "Déjà Vu", "Beyonce", "Deja Vu", true},
      {"Sigur Rós", "Hoppípolla", "Sigur Ros", "Hoppipolla", true},
      {"Mø", "Final Song", "MO", "Final Song", true},
      {"Röyksopp", "Eple", "Ro\xCC\x88yksopp", "Eple", true}, // decomposed ö
      {"Guns N' Roses", "Sweet Child O' Mine", "Guns N\xE2\x80\x99 Roses", "Sweet Child O\xE2\x80\x99 Mine", true},
      {"Simon & Garfunkel", "The Boxer", "Simon and Garfunkel", "The Boxer", true},
      {"Kölsch", "Grey - Hide & Seek", "Kolsch", "Grey: Hide & Seek", true},
      {"deadmau5", "Strobe", "  deadmau5 ", "Strobe!", true},
      // featured artists, in the artist or the title
      {"Calvin Harris feat. Rihanna", "This Is What You Came For", "Calvin Harris", "This Is What You Came For", true},
      {"Calvin Harris", "This Is What You Came For (feat. Rihanna)", "Calvin Harris ft. Rihanna",
       "This Is What You Came For", true},
      {"Avicii", "Wake Me Up [ft. Aloe Blacc]", "Avicii", "Wake Me Up", true},
      {"David Guetta", "Titanium featuring Sia", "David Guetta Featuring Sia", "Titanium", true},
      // versions of one recording
      {"Eric Prydz", "Opus (Original Mix)", "Eric Prydz", "Opus", true},
      {"Eric Prydz", "Opus", "Eric Prydz", "Opus (Extended Mix)", true},
      {"Eric Prydz", "Opus - Extended Mix", "Eric Prydz", "Opus [Radio Edit]", true},
      {"Fleetwood Mac", "Dreams (2004 Remaster)", "Fleetwood Mac", "Dreams - Remastered", true},
      {"Tiësto", "Adagio for Strings (feat. X) (Original Mix)", "Tiesto", "Adagio For Strings", true},
      // near misses that must not match
      {"Daft Punk", "One More Time", "Daft Punk", "One More Time (Romanthony Unplugged)", false},
      {"Eric Prydz", "Opus", "Eric Prydz", "Opus (Four Tet Remix)", false},
      {"Eric Prydz", "Opus", "Eric Prydz", "Opus 2", false},
      {"Eric Prydz", "Opus", "Eric Prydz", "Opus - Dub Mix", false},
      {"Avicii", "Levels", "Avicii Tribute", "Levels", false},
      {"Avicii", "Levels", "Avicii", "Levels (Live)", false},
      {"deadmau5", "Strobe", "deadmau5", "Strobe (Club Edit)", false},
      {"The xx", "Intro", "xx", "Intro", false},
      {"Moby", "Porcelain", "Moby", "Porcelaine", false},
  };
  for (const auto& pair : pairs) {
    const std::string a = matchKey(pair.artist, pair.title);
    const std::string b = matchKey(pair.libraryArtist, pair.libraryTitle);
    // Two empty keys would compare equal, and a row with true would pass with nothing matched.
    // With this check, equality also proves the second key non-empty.
    EXPECT_FALSE(a.empty()) << pair.artist << " / " << pair.title;
    // Comparing the outcome with the flag serves both kinds of row: "Opus" and "Opus (Extended
    // Mix)" must give equal keys, "Opus" and "Opus - Dub Mix" different ones. A failed bool shows
    // neither key, hence the printed pair.
    EXPECT_EQ(a == b, pair.same) << pair.artist << " / " << pair.title << " against " << pair.libraryArtist << " / "
                                 << pair.libraryTitle << ": " << a << " | " << b;
  }
}

// A track without artist is matched by its title alone, never taken for one with an artist.
TEST(TrackMatchingTest, ATitleWithoutArtistHasTheKeyOfItsTitle) {
  EXPECT_EQ(matchKey("", "Strobe (Original Mix)"), TrackMatching::titleKey("strobe"));
  EXPECT_EQ(matchKey(" ... ", "Strobe"), TrackMatching::titleKey("Strobe"));
  EXPECT_NE(matchKey("deadmau5", "Strobe"), TrackMatching::titleKey("Strobe"));
  EXPECT_NE(TrackMatching::titleKey("Strobe"), "");
}

TEST(TrackMatchingTest, NamesWithoutWordsHaveNoKey) {
  EXPECT_EQ(matchKey("", "  ...  "), "");
  EXPECT_EQ(matchKey("deadmau5", "  ...  "), "");
  EXPECT_EQ(matchKey("deadmau5", "(Original Mix)"), "");
  // A title that is only a credit word is still a title.
  EXPECT_NE(matchKey("Some Band", "Feat"), "");
  // Invalid UTF-8 neither crashes nor vanishes.
  EXPECT_NE(matchKey("\xFF\xFE", "Title"), "");
}

TEST(TextTest, AccentsFoldToPlainLetters) {
  // Case is kept, and one letter can become two, as Œ gives OE and ß gives ss. The sign × is no
  // letter and stays.
  EXPECT_EQ(text::withoutAccents("Ångström Œuvre Straße Þór Łódź ×"), "Angstrom OEuvre Strasse Thor Lodz ×");
  // The accent here is a separate combining mark after a plain e, so folding removes the mark and
  // leaves the e.
  EXPECT_EQ(text::withoutAccents("Cafe\xCC\x81"), "Cafe");
  EXPECT_EQ(text::withoutAccents("日本 \xFF"), "日本 \xFF");
}

} // namespace
} // namespace tunewright
