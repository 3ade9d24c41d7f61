/*
 * Runs SQLiteReader::readTextRow against real SQLite files in temporary folders and checks both
 * what it gives back, a row of texts or the no-active-session error, and that the file's bytes
 * stay as they were. The fixture builds a two-row table, keeps a byte copy of the file in SetUp
 * and compares it in TearDown, so a test built on it fails if its reads altered that database.
 * Files a test makes for itself lie outside that comparison, and the damaged-file test compares
 * its own.
 */
#include "Services/NowPlaying/SQLiteReader.h"

#include "Services/NowPlaying/NowPlayingError.h"
#include "support/DetectionErrors.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sqlite3.h>

namespace tunewright {
namespace {

using testing::raisesNoActiveSession;

using testing::executeSql;
using testing::readFile;
using testing::TempDir;

class SQLiteReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    executeSql(database, "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b TEXT, c TEXT);"
                         "INSERT INTO t (a, b, c) VALUES ('  first \n', NULL, 'x'), ('second', 'y', 'z');");
    // Taken after executeSql has written the rows; a copy from before that would differ from the
    // file in TearDown.
    before = readFile(database);
  }
  void TearDown() override { EXPECT_EQ(readFile(database), before) << "the database must never change"; }

  // Must stay above database, whose initializer uses it: members are built in the order they are
  // declared.
  TempDir home;
  std::filesystem::path database = home / "app/library.sqlite";
  std::string before;
};

TEST_F(SQLiteReaderTest, ReadsTheFirstRowTrimmedWithNullAsEmptyText) {
  EXPECT_EQ(SQLiteReader::readTextRow(database, "SELECT a, b, c FROM t ORDER BY id", 3),
            (std::vector<std::string>{"first", "", "x"}));
  EXPECT_EQ(SQLiteReader::readTextRow(database, "SELECT a FROM t ORDER BY id", 0), std::vector<std::string>{});
  // DESC puts id 2 first. The query yields one column and two are asked for, so the second text is
  // padding.
  EXPECT_EQ(SQLiteReader::readTextRow(database, "SELECT a FROM t ORDER BY id DESC", 2),
            (std::vector<std::string>{"second", ""}))
      << "columns past the result's are empty texts";
}

TEST_F(SQLiteReaderTest, OutsideTextIsBoundNeverSpliced) {
  auto row = [&](const std::string& value) {
    return SQLiteReader::readTextRow(database, "SELECT b FROM t WHERE a = ?", 1, {value});
  };
  EXPECT_EQ(row("second"), std::vector<std::string>{"y"});
  // Spliced into the query, this value would make the condition a = 'x' OR '1'='1', which holds
  // for both rows and returns one. Bound, it is compared as one text, matches nothing, and a query
  // without a row is an error.
  EXPECT_TRUE(raisesNoActiveSession([&] { row("x' OR '1'='1"); }));
  EXPECT_TRUE(raisesNoActiveSession([&] { row("'; DROP TABLE t; --"); }));
  EXPECT_EQ(row("second"), std::vector<std::string>{"y"});
  EXPECT_TRUE(raisesNoActiveSession([&] { SQLiteReader::readTextRow(database, "SELECT b FROM t WHERE a = ?", 1); }))
      << "a placeholder without its parameter is refused, not read as NULL";
}

TEST_F(SQLiteReaderTest, EveryFailureIsNoActiveSession) {
  // These fail at different points: an unknown table or column, a query that matches no row, an
  // empty statement, a syntax error, and two statements that write. TearDown would catch a write
  // that got through.
  const char* queries[] = {
      "SELECT a FROM missing",      "SELECT nope FROM t", "SELECT a FROM t WHERE id = 99", "", "not sql at all",
      "UPDATE t SET a = 'changed'", "CREATE TABLE u (x)"};
  for (const char* query : queries)
    EXPECT_TRUE(raisesNoActiveSession([&] { SQLiteReader::readTextRow(database, query, 1); })) << query;
  // SELECT 1 needs no table, so here and in the two path checks below it is the file itself that
  // causes the failure.
  EXPECT_TRUE(raisesNoActiveSession([&] { SQLiteReader::readTextRow(home / "missing.sqlite", "SELECT 1", 1); }));
  EXPECT_FALSE(std::filesystem::exists(home / "missing.sqlite")) << "a missing file is never created";
  EXPECT_TRUE(raisesNoActiveSession([&] { SQLiteReader::readTextRow(home.path(), "SELECT 1", 1); }));
  // A FIFO in the database's place: refused at once, never waited on for a writer.
  ASSERT_EQ(mkfifo((home / "fifo.sqlite").c_str(), 0600), 0);
  EXPECT_TRUE(raisesNoActiveSession([&] { SQLiteReader::readTextRow(home / "fifo.sqlite", "SELECT 1", 1); }));
}

TEST_F(SQLiteReaderTest, InvalidUtf8BecomesReplacementCharacters) {
  TempDir other;
  auto file = other / "noise.sqlite";
  // The byte FF can't occur in UTF-8, so 41 FF 42 comes back as A, then U+FFFD (EF BF BD), then B.
  executeSql(file, "CREATE TABLE t (a TEXT); INSERT INTO t VALUES (CAST(X'41FF42' AS TEXT));");
  // The literal is split before B because a hex escape takes in every hex digit that follows it,
  // and B is one.
  EXPECT_EQ(SQLiteReader::readTextRow(file, "SELECT a FROM t", 1), std::vector<std::string>{"A\xEF\xBF\xBD"
                                                                                            "B"});
}

TEST_F(SQLiteReaderTest, DatabaseLockedByTheApplicationFailsInsteadOfWaiting) {
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &writer), SQLITE_OK);
  // With the exclusive transaction open, another connection can't read the file. The rollback
  // below drops the update, so TearDown still finds the original bytes.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; UPDATE t SET a = 'busy';", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(raisesNoActiveSession([&] { SQLiteReader::readTextRow(database, "SELECT a FROM t", 1); }));
  sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
}

TEST(SQLiteReaderBadFiles, CorruptAndTruncatedFilesFailAndStayUnchanged) {
  TempDir home;
  auto good = home / "good.sqlite";
  executeSql(good, "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('v');");
  const std::string bytes = readFile(good);
  std::vector<std::string> damaged = {"", "SQLite format 3", std::string(4096, '\0'), "garbage\n\x01\x02"};
  // Cuts at 16 and 100 bytes end after SQLite's magic string and after its file header, so they
  // look genuine at the start but hold no complete page.
  for (size_t length : {size_t(16), size_t(100), size_t(1000), bytes.size() / 2})
    damaged.push_back(bytes.substr(0, length));
  std::string flipped = bytes;
  // Starting at byte 100 keeps the file header intact, so the damage lies in the page contents:
  // bytes 100, 107, 114 and so on are inverted.
  for (size_t i = 100; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(~flipped[i]);
  damaged.push_back(flipped);
  for (size_t i = 0; i < damaged.size(); ++i) {
    auto file = home / ("damaged" + std::to_string(i) + ".sqlite");
    testing::writeFile(file, damaged[i]);
    EXPECT_TRUE(raisesNoActiveSession([&] { SQLiteReader::readTextRow(file, "SELECT a FROM t", 1); })) << i;
    EXPECT_EQ(readFile(file), damaged[i]) << i;
  }
}

} // namespace
} // namespace tunewright
