/*
 * Tests the djay reader from the bottom up: searches in the bytes of a TSAF blob, decoding of a
 * whole history item, then detection over SQLite libraries built in a temporary home. The fixture
 * sets the home folder, the clock and the running applications through DetectionEnvironment, so a
 * result follows from the rows and files a case puts there. Start times inside blobs count seconds
 * from 2001-01-01 UTC, and the library cases place them relative to nowSinceReference.
 */
#include "Services/NowPlaying/DjayDetector.h"

#include "Services/NowPlaying/NowPlayingError.h"
#include "TsafBlob.h"
#include "fakes/FakeWorkspace.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sqlite3.h>

namespace tunewright {
namespace {

using namespace DjayDetector;
namespace tsaf = testing::tsaf;
using testing::executeSql;
using testing::FakeWorkspace;
using testing::readFile;
using testing::TempDir;

// 2023-11-14 22:13:20 UTC, as seconds since djay's reference date.
constexpr double nowSinceReference = 1700000000 - referenceDateOffset;

TEST(TsafSearch, TextFieldIsTheValueFramedBeforeItsKey) {
  EXPECT_EQ(tsafString(tsaf::header() + tsaf::text("title", "  One More Time \n"), "title"), "One More Time");
  EXPECT_EQ(tsafString(tsaf::header() + tsaf::text("title", "Ça plane pour moi"), "title"), "Ça plane pour moi");
  EXPECT_EQ(tsafString(tsaf::header() + tsaf::text("title", ""), "title"), "");
  EXPECT_EQ(tsafString(tsaf::header() + tsaf::text("title", "\xFF\xFE"), "title"), "") << "not UTF-8";
  EXPECT_EQ(tsafString(tsaf::header() + tsaf::text("artist", "A"), "title"), "");
  EXPECT_EQ(tsafString(tsaf::key("title") + "rest", "title"), "") << "a key at the very start has no value";
  // The explicit length keeps the NUL that closes the value inside the string. With no opening
  // byte to stop at, the walk back from the key ends at byte 1, which leaves "y" without the "x".
  EXPECT_EQ(tsafString(std::string("xy\0", 3) + tsaf::key("title"), "title"), "y")
      << "without an opening 8 the value starts at byte 1";
  // The first occurrence of the key decides.
  EXPECT_EQ(tsafString(tsaf::header() + tsaf::text("title", "First") + tsaf::text("title", "Second"), "title"),
            "First");
}

TEST(TsafSearch, NumberFieldIsADoubleElseASingleBeforeItsKey) {
  EXPECT_DOUBLE_EQ(tsafFloat(tsaf::header() + tsaf::number("duration", 245.3), "duration"), 245.3);
  // A double of 90000 is no duration; its high four bytes, read as a single, are what is left.
  EXPECT_EQ(tsafFloat(tsaf::header() + tsaf::number("duration", 90000), "duration"), 7.6866455078125);
  // A day is the longest duration accepted, and the bound itself still counts.
  EXPECT_EQ(tsafFloat(tsaf::header() + tsaf::number("duration", 86400), "duration"), 86400.0);
  EXPECT_DOUBLE_EQ(tsafFloat(tsaf::header() + tsaf::number("startTime", 7.2e8), "startTime"), 7.2e8);
  // Both readings fail: the double is negative, and its high four bytes, C0140000, read as a
  // single are -2.3125. For the NaN below, the high half is a NaN as well.
  EXPECT_EQ(tsafFloat(tsaf::header() + tsaf::number("startTime", -5), "startTime"), 0.0);
  EXPECT_EQ(tsafFloat(tsaf::header() + tsaf::number("startTime", NAN), "startTime"), 0.0);
  EXPECT_EQ(tsafFloat(tsaf::header(), "startTime"), 0.0);
  // A key 4 to 7 bytes in has only room for a single; below 4, for nothing.
  EXPECT_EQ(tsafFloat("\x01" + tsaf::float32(12.5f) + tsaf::key("duration"), "duration"), 12.5);
  // Dropping one byte of the single leaves three before the key, too few for any number.
  EXPECT_EQ(tsafFloat(tsaf::float32(12.5f).substr(1) + tsaf::key("duration"), "duration"), 0.0);
}

TEST(TsafSearch, DoubleAboveADayFallsBackToTheSingle) {
  // Bytes 0-3 of the double's slot are garbage, bytes 4-7 hold a single of 200: as a double that is huge.
  std::string slot = std::string("\x00\x00\x00\x00", 4) + tsaf::float32(200.0f);
  double asDouble;
  std::memcpy(&asDouble, slot.data(), 8);
  // As a single, 200 is 43480000. As the high half of a little-endian double the same bytes mean
  // 1.5 * 2^53, about 1.35e16, far above the bound of a day.
  ASSERT_GT(asDouble, 86400);
  EXPECT_EQ(tsafFloat(tsaf::header() + slot + tsaf::key("duration"), "duration"), 200.0);
  EXPECT_EQ(tsafFloat(tsaf::header() + slot + tsaf::key("startTime"), "startTime"), asDouble)
      << "a start time takes any positive double";
}

TEST(TsafSearch, TitleIdIsThirtyTwoLowercaseHexCharactersAfterItsMarker) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(tsafTitleID(tsaf::header() + tsaf::titleID(id) + "more bytes"), id);
  std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  EXPECT_EQ(tsafTitleID(tsaf::header() + tsaf::titleID(upper) + "more bytes"), "");
  EXPECT_EQ(tsafTitleID(tsaf::header() + id + "more bytes"), "") << "no marker";
  EXPECT_EQ(tsafTitleID(tsaf::header() + "ADCMediaItemTitleID" + id), "")
      << "an id that ends the blob is not reached by the search";
  // One byte after the id is enough for the search to reach it.
  EXPECT_EQ(tsafTitleID(tsaf::header() + "ADCMediaItemTitleID" + id + "!"), id);
  // Has the full 32 characters, but the last is no hex digit.
  EXPECT_EQ(tsafTitleID(tsaf::header() + "ADCMediaItemTitleID" + id.substr(0, 31) + "g" + "xx"), "");
}

TEST(TsafSearch, NumbersOutOfBoundsAreZero) {
  // Twelve bytes: the double fills 0 to 7 and the single 8 to 11. A double at 5 or a single at 9
  // would need a thirteenth.
  const std::string data = tsaf::float64(1.5) + tsaf::float32(2.5f);
  EXPECT_EQ(readFloat64(data, 0), 1.5);
  EXPECT_EQ(readFloat32(data, 8), 2.5);
  EXPECT_EQ(readFloat64(data, 5), 0.0);
  EXPECT_EQ(readFloat32(data, 9), 0.0);
  // A negative offset must fail the bounds check too, not wrap round or read before the data.
  EXPECT_EQ(readFloat64(data, -1), 0.0);
}

TEST(TsafSearch, HexStringsArePairsOfDigits) {
  EXPECT_EQ(dataFromHexString(" 54534146ff0A\n"), std::string("TSAF\xFF\x0A"));
  // Refused are empty and blank text, an odd number of digits, a letter beyond f, and a blank
  // between digits: only blanks at the ends are dropped.
  for (const char* bad : {"", "   ", "545", "54zz", "5 4"}) EXPECT_FALSE(dataFromHexString(bad)) << bad;
}

TEST(TsafItem, DecodesAWholeItem) {
  auto item = parseHistoryItem(tsaf::item("One More Time", "Daft Punk", 320.5, 7.2e8));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "One More Time");
  EXPECT_EQ(item->artist, "Daft Punk");
  EXPECT_EQ(item->titleID, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(item->duration, 320.5);
  EXPECT_EQ(item->started.time_since_epoch().count(), 7.2e8 + 978307200); // in 2023
}

TEST(TsafItem, RejectsWhatIsNotAUsableHistoryItem) {
  const std::string good = tsaf::item("T", "A", 200, 7.2e8);
  std::string noMagic = good;
  noMagic[0] = 'X';
  std::string noClass = good;
  noClass.replace(noClass.find("ADCHistorySessionItem"), 3, "XYZ");
  // Each entry spoils one thing in an item that otherwise decodes: its length, the magic, the
  // class name, the title, the artist, the duration or the start time.
  const std::string cases[] = {
      good.substr(0, 31),
      noMagic,
      noClass,
      tsaf::item("", "A", 200, 7.2e8),
      tsaf::item("T", " ", 200, 7.2e8),
      tsaf::item("T", "A", 0, 7.2e8),
      tsaf::item("T", "A", 200, 0),
      tsaf::item("T", "A", 200, -1),
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_FALSE(parseHistoryItem(cases[i])) << i;
  // The title id is optional. Without a valid one the item still counts and only the way to its
  // bpm is lost.
  EXPECT_TRUE(parseHistoryItem(tsaf::item("T", "A", 200, 7.2e8, "none")));
  EXPECT_EQ(parseHistoryItem(tsaf::item("T", "A", 200, 7.2e8, "none"))->titleID, "");
}

TEST(TsafItem, BlobsCutAtEveryLengthOrWithNoiseNeverBreakTheSearch) {
  const std::string whole = tsaf::item("Title", "Artist", 240, 7.2e8);
  for (size_t length = 0; length <= whole.size(); ++length) {
    auto item = parseHistoryItem(whole.substr(0, length));
    // A cut copy may still decode if its fields come before the cut, so the test asks only that
    // whatever is returned keeps the rules for a usable item.
    if (item) {
      EXPECT_FALSE(item->title.empty());
      EXPECT_GT(item->duration, 0);
    }
  }
  std::string noisy = whole;
  // Starts after the four magic bytes, since a flip there would be turned away before the search
  // runs. The results are not compared; the point is that no flipped byte makes the parser crash
  // or throw.
  for (size_t i = 4; i < noisy.size(); ++i) {
    std::string flipped = noisy;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    (void)parseHistoryItem(flipped);
  }
  EXPECT_TRUE(parseHistoryItem(whole));
}

// djay's media library: a key-value table and the analysed-data index.
class DjayLibrary : public ::testing::Test {
protected:
  // An analysed bpm is split over both tables: database2 holds the title id as its key, the index
  // table holds the number, and the two rows share a rowid.
  static void createLibrary(const std::filesystem::path& file) {
    executeSql(file, "CREATE TABLE database2 (rowid INTEGER PRIMARY KEY, collection CHAR NOT NULL, key CHAR NOT "
                     "NULL, data BLOB, metadata BLOB);"
                     "CREATE TABLE secondaryIndex_mediaItemAnalyzedDataIndex (rowid INTEGER PRIMARY KEY, bpm REAL, "
                     "keySignatureIndex INTEGER);");
  }
  static void addHistoryItem(const std::filesystem::path& file, const std::string& blob) {
    executeSql(file, "INSERT INTO database2 (collection, key, data) VALUES ('historySessionItems', "
                     "lower(hex(randomblob(8))), X'" +
                         tsaf::hex(blob) + "');");
  }
  // Both inserts must go through one executeSql call, because last_insert_rowid() belongs to a
  // connection and is what gives the index row the rowid of its partner. The bpm is spliced in as
  // SQL text, so it has to be a valid literal.
  static void addAnalysedBpm(const std::filesystem::path& file, const std::string& id, const std::string& bpm) {
    executeSql(file, "INSERT INTO database2 (collection, key, data) VALUES ('mediaItemAnalyzedData', '" + id +
                         "', X'00');"
                         "INSERT INTO secondaryIndex_mediaItemAnalyzedDataIndex (rowid, bpm) VALUES "
                         "(last_insert_rowid(), " +
                         bpm + ");");
  }

  DjayLibrary() {
    environment.home = home.path();
    // The same instant as nowSinceReference, so an item stored at nowSinceReference - 100 began
    // exactly 100 seconds ago.
    environment.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
    workspace->applications = {{"com.algoriddim.djay-pro-mac", "djay Pro AI", 77, false}};
    // The environment shares this object, so a case can change the running applications after
    // construction and the next read sees it.
    environment.workspace = workspace;
  }

  // A missing track fails the case with bad_optional_access.
  NowPlayingTrack read() { return DjayDetector::current(environment).value(); }
  bool noActiveSession() { return !DjayDetector::current(environment); }

  // Declared before the two paths because their initialisers use it.
  TempDir home;
  std::filesystem::path first = home / "Music/djay/djay Media Library.djayMediaLibrary/MediaLibrary.db";
  std::filesystem::path second = home / "Music/djay/djay Media Library/MediaLibrary.db";
  std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
  DetectionEnvironment environment;
};

TEST_F(DjayLibrary, ReportsTheNewestItemWhileItPlaysWithItsAnalysedBpm) {
  createLibrary(first);
  // Began 200 seconds ago and lasts 600, so it would also count as playing; the later start has to
  // win.
  addHistoryItem(first, tsaf::item("Older", "Someone", 600, nowSinceReference - 200));
  addHistoryItem(first, tsaf::item("One More Time", "Daft Punk", 240, nowSinceReference - 100));
  // The id that tsaf::item writes when none is given, so the newest item finds this row.
  addAnalysedBpm(first, "0123456789abcdef0123456789abcdef", "126.0");
  const std::string before = readFile(first);
  EXPECT_EQ(read(),
            (NowPlayingTrack{"One More Time", "Daft Punk", "", "", 126, "", "djay Pro", "djay Pro play history"}));
  // Detection must leave the user's library byte for byte as it was.
  EXPECT_EQ(readFile(first), before);
}

TEST_F(DjayLibrary, TheNewestItemAloneDecidesEvenIfAnOlderOneStillPlays) {
  createLibrary(first);
  addHistoryItem(first, tsaf::item("Long", "Older", 3600, nowSinceReference - 500));
  // Ended 60 seconds ago, while the older item is only 500 seconds into its 3600. The reader must
  // not go back to that one.
  addHistoryItem(first, tsaf::item("Ended", "Newer", 240, nowSinceReference - 300));
  EXPECT_TRUE(noActiveSession());
}

TEST_F(DjayLibrary, PlayingWindowIncludesBothEnds) {
  // Seconds since the start of a 240-second track. Half a second past the end is too late, and a
  // start one second ahead of the clock does not count.
  const std::pair<double, bool> cases[] = {{0, true}, {240, true}, {240.5, false}, {-1, false}};
  for (auto [ago, current] : cases) {
    // A home of its own for each round, so an item from an earlier round cannot decide this one.
    TempDir other;
    environment.home = other.path();
    auto file = other / "Music/djay/djay Media Library/MediaLibrary.db";
    createLibrary(file);
    addHistoryItem(file, tsaf::item("T", "A", 240, nowSinceReference - ago));
    EXPECT_EQ(!noActiveSession(), current) << ago;
  }
}

TEST_F(DjayLibrary, MissingBpmRowOrTitleIdGivesZero) {
  createLibrary(second);
  addHistoryItem(second, tsaf::item("T", "A", 240, nowSinceReference - 10, "0123456789ABCDEF0123456789ABCDEF"));
  // The row exists under exactly that id, so the zero below comes from the blob search, which
  // takes lower case only, and not from a missing row.
  addAnalysedBpm(second, "0123456789ABCDEF0123456789ABCDEF", "128");
  EXPECT_EQ(read().bpm, 0) << "an upper-case id is not found in the blob";
  EXPECT_EQ(readBPM(second, "0123456789ABCDEF0123456789ABCDEF"), 128) << "readBPM itself takes either case";
  EXPECT_EQ(readBPM(second, "ffffffffffffffffffffffffffffffff"), 0);
  // Quotes in the id must stay data. If they altered the query, the 128 stored above could come
  // back.
  EXPECT_EQ(readBPM(second, "' OR 1=1 --'''''''''''''''''''''"), 0);
  EXPECT_EQ(readBPM(second, "short"), 0);
}

TEST_F(DjayLibrary, SecondPathIsReadWhenTheFirstIsMissingOrHasNoUsableItem) {
  createLibrary(second);
  addHistoryItem(second, tsaf::item("From Second", "A", 240, nowSinceReference - 10));
  EXPECT_EQ(read().title, "From Second");
  createLibrary(first);
  // Readable database, unusable item: the search goes on to the second path. A first database that
  // cannot be read, or has no history row, ends it instead, as the next test shows.
  addHistoryItem(first, "TSAF but nothing else, long enough to pass the length");
  EXPECT_EQ(read().title, "From Second");
}

TEST_F(DjayLibrary, AFirstDatabaseThatCannotBeReadEndsTheSearch) {
  createLibrary(second);
  addHistoryItem(second, tsaf::item("From Second", "A", 240, nowSinceReference - 10));
  // Plain text, and a real database cut after 200 bytes, which still begins with a valid SQLite
  // header. The second library holds a playing track throughout, so any fallback would show up as
  // a result.
  const std::string damaged[] = {"not a database at all", readFile(second).substr(0, 200)};
  for (const auto& bytes : damaged) {
    testing::writeFile(first, bytes);
    EXPECT_TRUE(noActiveSession());
    EXPECT_EQ(readFile(first), bytes);
  }
  std::filesystem::remove(first);
  createLibrary(first); // no history row
  EXPECT_TRUE(noActiveSession());

  std::filesystem::remove(first);
  createLibrary(first);
  addHistoryItem(first, tsaf::item("Locked", "A", 240, nowSinceReference - 10));
  // Another connection keeps an exclusive transaction open during the read. The item is playing
  // and its deletion is not committed, so it is the lock that makes this read fail.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(first.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; DELETE FROM database2;", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(noActiveSession());
  sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
}

TEST_F(DjayLibrary, NotRunningMeansNoActiveSessionWithoutOpeningTheDatabase) {
  createLibrary(first);
  addHistoryItem(first, tsaf::item("T", "A", 240, nowSinceReference - 10));
  // The item in the library is still within its playing time; only the application has gone.
  workspace->applications.clear();
  EXPECT_TRUE(noActiveSession());
  std::filesystem::remove(first);
  EXPECT_TRUE(noActiveSession()) << "no database at all";
}

TEST(DjayApplication, MatchesIdentifierOrName) {
  // Either field is enough. The name is compared without regard to case, outer blanks or the .app
  // ending, but as a whole: "djay Pro AI" fails by name, and the fixture's application of that
  // name counts through its identifier.
  const std::pair<RunningApplication, bool> cases[] = {
      {{"com.algoriddim.djay-iphone-free", "", 1, false}, true},
      {{"com.algoriddim.djay-pro-mac", "", 1, false}, true},
      {{"", " djay Pro.app", 1, false}, true},
      {{"", "DJAY", 1, false}, true},
      {{"", "djay Pro AI", 1, false}, false},
      {{"com.example", "Other", 1, false}, false},
  };
  for (const auto& [application, matches] : cases) {
    FakeWorkspace workspace;
    workspace.applications = {application};
    EXPECT_EQ(djayApplication(&workspace).has_value(), matches) << application.name;
  }
}

} // namespace
} // namespace tunewright
