// Mixxx's library file as Mixxx 2.3 lays it out, read into the index: what is
// kept, what is left out, when the file is read again, and every way it can
// be unreadable.
#include "Services/Library/MixxxLibrary.h"
#include "support/MixxxLibrary.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace tunewright {
namespace {

using namespace std::chrono_literals;
using testing::MixxxTrackRow;

class MixxxLibraryTest : public ::testing::Test {
protected:
  // Each test starts with a fresh library file that has the tables and no tracks.
  MixxxLibraryTest() { testing::createMixxxLibrary(database); }

  /// Makes the next look see a changed file, however coarse the file system's clock.
  void touch() { std::filesystem::last_write_time(database, std::filesystem::last_write_time(database) + 2s); }

  // Must stay declared before the database path, which is built from it; members are initialised
  // in the order of declaration.
  testing::TempDir home;
  std::filesystem::path database = home / ".mixxx/mixxxdb.sqlite";
};

TEST_F(MixxxLibraryTest, ReadsTracksWithTheirFilesKeysAndLastPlays) {
  const auto ids = testing::addMixxxTracks(
      database, {
                    // Mixxx's key number wins over the text, which follows the user's notation.
                    {.artist = "Eric Prydz",
                     .title = "Opus",
                     .bpm = 126,
                     .key = "1m",
                     .keyId = 22,
                     .rating = 4,
                     .genre = "Progressive House",
                     .location = "/music/Eric Prydz/Opus.flac",
                     .timesPlayed = 7},
                    {.artist = "deadmau5", .title = "Strobe", .bpm = 128.02, .key = "F# minor"},
                    {.artist = "Gone", .title = "Deleted", .bpm = 128, .keyId = 22, .deleted = true},
                    {.artist = "Moved", .title = "Missing File", .bpm = 128, .keyId = 22, .fileMissing = true},
                    {.artist = "", .title = "No Artist", .bpm = 128},
                    {.artist = "Unanalysed", .title = "Track", .key = "C"},
                });
  testing::logMixxxTrack(database, ids[0], "2026-12-18 14:03:56");
  testing::logMixxxTrack(database, ids[0], "2026-12-18 20:00:00");
  testing::logMixxxTrack(database, ids[1], "not a time");

  auto tracks = MixxxLibraryReader::read(database);
  ASSERT_TRUE(tracks.has_value());
  ASSERT_EQ(tracks->size(), 4u);
  const LibraryTrack& opus = (*tracks)[0];
  EXPECT_EQ(opus.artist, "Eric Prydz");
  EXPECT_EQ(opus.genre, "Progressive House");
  EXPECT_EQ(opus.bpm, 126);
  EXPECT_EQ(opus.key, "8A");
  EXPECT_EQ(opus.rating, 4);
  EXPECT_EQ(opus.timesPlayed, 7);
  EXPECT_EQ(opus.location, "/music/Eric Prydz/Opus.flac");
  // The set log is written in UTC; the newest entry counts.
  EXPECT_EQ(opus.lastPlayed, std::chrono::sys_days(std::chrono::year(2026) / 12 / 18) + 20h);
  EXPECT_EQ((*tracks)[1].key, "11A");
  EXPECT_EQ((*tracks)[1].lastPlayed, std::nullopt);
  // A track without artist is a track, found by its title.
  EXPECT_EQ((*tracks)[2].title, "No Artist");
  EXPECT_EQ((*tracks)[2].artist, "");
  EXPECT_EQ((*tracks)[3].bpm, 0);
  EXPECT_EQ((*tracks)[3].key, ""); // "C" names no mode, so no Camelot code
}

TEST(MixxxKeyIdTest, MixxxKeyNumbersAreCamelotCodes) {
  // The numbers 1 to 12 are the major keys from C upwards and 13 to 24 the minor ones. A semitone
  // up is seven steps round the Camelot wheel: C is 8B, so the next is 15, which wraps to 3B.
  // Numbers outside 1 to 24 give an empty key.
  const std::pair<int, const char*> keys[] = {{1, "8B"},  {2, "3B"},  {7, "2B"},   {12, "1B"}, {13, "5A"}, {14, "12A"},
                                              {21, "1A"}, {22, "8A"}, {24, "10A"}, {0, ""},    {25, ""},   {-1, ""}};
  for (const auto& [id, camelot] : keys) EXPECT_EQ(MixxxLibraryReader::camelotForKeyId(id), camelot) << id;
}

TEST_F(MixxxLibraryTest, NoFileLockedFileOrAnotherDatabaseIsNoLibrary) {
  EXPECT_EQ(MixxxLibraryReader::read(home / "nothing.sqlite"), std::nullopt);
  testing::writeFile(home / "text.sqlite", "not a database at all, just text");
  EXPECT_EQ(MixxxLibraryReader::read(home / "text.sqlite"), std::nullopt);
  // A valid SQLite file with a table of the right name is not enough: this one lacks the columns
  // the reader asks for.
  testing::executeSql(home / "other.sqlite", "CREATE TABLE library (id INTEGER, artist TEXT)");
  EXPECT_EQ(MixxxLibraryReader::read(home / "other.sqlite"), std::nullopt);

  testing::addMixxxTracks(database, {{.artist = "A", .title = "T", .bpm = 120, .keyId = 1}});
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &writer), SQLITE_OK);
  // An exclusive transaction keeps other connections from reading, as happens when Mixxx is
  // writing. The read must give no library, not a partial one.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; UPDATE library SET rating = 1;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(MixxxLibraryReader::read(database), std::nullopt);
  // Ending the transaction releases the lock. The same read then succeeds, which shows that the
  // lock was the cause of the failure.
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_TRUE(MixxxLibraryReader::read(database).has_value());

  EXPECT_EQ(MixxxLibrary(home / "nothing.sqlite").index(), nullptr);
  EXPECT_FALSE(MixxxLibrary(home / "nothing.sqlite").present());
  EXPECT_EQ(MixxxLibrary("").index(), nullptr);
}

TEST_F(MixxxLibraryTest, ReadsTheFileAgainOnlyWhenItChanged) {
  MixxxLibrary library(database);
  EXPECT_TRUE(library.present());
  EXPECT_EQ(library.index(), nullptr); // no tracks yet

  testing::addMixxxTracks(database, {{.artist = "A", .title = "One", .bpm = 120, .keyId = 1}});
  touch();
  auto first = library.index();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), 1u);
  EXPECT_EQ(library.index(), first) << "an unchanged file is not read again";

  testing::addMixxxTracks(database, {{.artist = "A", .title = "Two", .bpm = 121, .keyId = 1}});
  touch();
  auto second = library.index();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->size(), 2u);
  EXPECT_TRUE(second->find("A", "Two").has_value());

  // Locked while it changes: the last good index serves, and the next look reads it.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(writer, "BEGIN EXCLUSIVE; DELETE FROM library WHERE title = 'One';", nullptr, nullptr, nullptr),
      SQLITE_OK);
  touch();
  EXPECT_EQ(library.index(), second);
  sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  touch();
  ASSERT_NE(library.index(), nullptr);
  EXPECT_EQ(library.index()->size(), 1u);

  std::filesystem::remove(database);
  EXPECT_EQ(library.index(), nullptr);
  EXPECT_FALSE(library.present());
}

} // namespace
} // namespace tunewright
