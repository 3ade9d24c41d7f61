/*
 * Checks how the detector picks the current track from SQLite history databases built in a
 * temporary home folder. Each case fills one or both of two locations with raw SQL, then asks for
 * the track through read() or none(). An answer needs a running process of the right name, a
 * database that can be read, and a row that is played, unfinished and named. The second location
 * answers when the first yields nothing.
 */
#include "Services/NowPlaying/SeratoDetector.h"

#include "Services/NowPlaying/NowPlayingError.h"
#include "fakes/FakeProcessTable.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

namespace tunewright {
namespace {

using testing::executeSql;
using testing::readFile;
using testing::TempDir;

// Serato's history table, with the columns the reader uses and a few it does not.
void createHistory(const std::filesystem::path& file) {
  executeSql(file, "CREATE TABLE history_entry (id INTEGER PRIMARY KEY, session_id INTEGER, file_name TEXT, "
                   "name TEXT, artist TEXT, album TEXT, genre TEXT, bpm REAL, key TEXT, app_name TEXT, "
                   "played INTEGER, start_time INTEGER, end_time INTEGER, deck TEXT);");
}

// The values are pasted in as SQL text, eleven of them in the order of this column list, so text
// brings its own quotes and NULL can be passed. An end_time of -1 makes an entry that is still
// playing.
void addEntry(const std::filesystem::path& file, const std::string& values) {
  executeSql(file, "INSERT INTO history_entry (id, name, artist, album, genre, bpm, key, app_name, played, "
                   "start_time, end_time) VALUES (" +
                       values + ");");
}

class SeratoHistory : public ::testing::Test {
protected:
  SeratoHistory() {
    environment.home = home.path();
    // Serato DJ Pro runs; the named-process suite starts a real process of the name.
    environment.processes = processes;
    processes->run("Serato DJ Pro");
  }
  // A missing track fails the case with bad_optional_access.
  NowPlayingTrack read() { return SeratoDetector::current(environment).value(); }
  bool none() { return !SeratoDetector::current(environment); }

  TempDir home;
  // The environment holds the same pointer, so a case that changes this table later changes what
  // the detector sees.
  std::shared_ptr<testing::FakeProcessTable> processes = testing::fakeProcesses();
  DetectionEnvironment environment;
  std::filesystem::path first = home / "Music/_Serato_/Library/master.sqlite";
  std::filesystem::path second = home / "Library/Application Support/Serato/Library/master.sqlite";
};

// Row 1 has ended, row 2 starts latest at 300 but was not played, and of the two left 250 beats
// 240. Names come back trimmed, so ' Avicii ' reads as Avicii.
TEST_F(SeratoHistory, TheNewestPlayedUnfinishedEntry) {
  createHistory(first);
  addEntry(first, "1, 'Finished', 'A', '', '', 120, '1A', 'Serato DJ Pro', 1, 100, 200");
  addEntry(first, "2, 'Not played', 'A', '', '', 120, '1A', 'Serato DJ Pro', 0, 300, -1");
  addEntry(first, "3, ' Levels ', ' Avicii ', 'Levels', 'House', 126.0, '2A', 'Serato DJ Pro', 1, 250, -1");
  addEntry(first, "4, 'Earlier', 'A', '', '', 120, '1A', 'Serato DJ Pro', 1, 240, -1");
  const std::string before = readFile(first);
  EXPECT_EQ(read(), (NowPlayingTrack{"Levels", "Avicii", "Levels", "House", 126, "2A", "Serato DJ Pro",
                                     "Serato performance history"}));
  EXPECT_EQ(readFile(first), before);
}

// The higher id goes in first, so a reader that took the row inserted last would fail here.
TEST_F(SeratoHistory, EqualStartTimesGoToTheHigherId) {
  createHistory(first);
  addEntry(first, "7, 'Higher', 'A', '', '', NULL, '', '', 1, 250, -1");
  addEntry(first, "5, 'Lower', 'A', '', '', NULL, '', '', 1, 250, -1");
  auto track = read();
  EXPECT_EQ(track.title, "Higher");
  EXPECT_EQ(track.bpm, 0) << "a NULL BPM reads as 0";
  EXPECT_EQ(track.source, "") << "an empty application name is the source as it stands";
}

// Rows 2 to 4 start later than the real one, so each would win if blank or NULL names were let
// through.
TEST_F(SeratoHistory, BlankTitlesOrArtistsAreNeverSelected) {
  createHistory(first);
  addEntry(first, "1, 'Real', 'A', '', '', 1, '', 'Serato DJ Lite', 1, 100, -1");
  addEntry(first, "2, '   ', 'A', '', '', 1, '', 'Serato DJ Lite', 1, 200, -1");
  addEntry(first, "3, 'T', '', '', '', 1, '', 'Serato DJ Lite', 1, 300, -1");
  addEntry(first, "4, 'T', NULL, '', '', 1, '', 'Serato DJ Lite', 1, 400, -1");
  EXPECT_EQ(read().title, "Real");
}

TEST_F(SeratoHistory, TheSecondLocationAnswersWhenTheFirstCannot) {
  createHistory(second);
  addEntry(second, "1, 'From Second', 'A', '', '', 1, '', 'Serato DJ', 1, 100, -1");
  EXPECT_EQ(read().title, "From Second") << "first missing";
  // Plain text, a database cut off after 512 bytes, and an empty file, which SQLite opens as a
  // database without tables.
  const std::string damaged[] = {"not a database", readFile(second).substr(0, 512), ""};
  for (const auto& bytes : damaged) {
    testing::writeFile(first, bytes);
    EXPECT_EQ(read().title, "From Second");
    EXPECT_EQ(readFile(first), bytes);
  }
  std::filesystem::remove(first);
  createHistory(first); // no current row
  EXPECT_EQ(read().title, "From Second");

  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(first.c_str(), &writer), SQLITE_OK);
  // Goes in before the lock is taken, since the exclusive transaction would keep this insert out.
  addEntry(first, "1, 'Locked', 'A', '', '', 1, '', '', 1, 100, -1");
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; UPDATE history_entry SET name = 'x';", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(read().title, "From Second") << "a database held locked is skipped after the busy time-out";
  // Undoes the rename to 'x', so the next read finds 'Locked' and shows that a skipped location is
  // tried again on a later call.
  sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_EQ(read().title, "Locked");
}

TEST_F(SeratoHistory, NothingCurrentAnywhereIsNoActiveSession) {
  EXPECT_TRUE(none()) << "no databases";
  createHistory(first);
  createHistory(second);
  addEntry(second, "1, 'Ended', 'A', '', '', 1, '', '', 1, 100, 150");
  EXPECT_TRUE(none());
  executeSql(first, "DROP TABLE history_entry; CREATE TABLE history_entry (id INTEGER, name TEXT);");
  EXPECT_TRUE(none()) << "a table without the expected columns";
}

TEST_F(SeratoHistory, NotRunningMeansTheDatabaseIsNotOpened) {
  createHistory(first);
  addEntry(first, "1, 'Current', 'A', '', '', 1, '', '', 1, 100, -1");
  processes->running.clear();
  chmod(first.c_str(), 0); // would fail the read for a non-root user; the check comes first anyway
  EXPECT_TRUE(none());
  chmod(first.c_str(), 0644);
}

} // namespace
} // namespace tunewright
