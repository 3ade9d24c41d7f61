/*
 * Builds Mixxx library databases for tests and fills them with tracks and set-log entries.
 * createMixxxLibrary() has to run first, because the other functions insert into its tables.
 * addMixxxTrack() writes a lone library row through executeSql(), while addMixxxTracks() also
 * writes the file rows and puts the whole batch through one connection, one transaction and two
 * prepared statements. Both return library ids, which logMixxxTrack() takes.
 */
#include "support/MixxxLibrary.h"

#include "support/SqliteFile.h"

#include <memory>
#include <sqlite3.h>
#include <stdexcept>

namespace tunewright::testing {

// The tables are created without IF NOT EXISTS, so a second call on the same file throws.
// PlaylistTracks refers to a table "library_old" that is not created here, and library.location is
// declared against track_locations(location) though addMixxxTracks() stores the file row's id in
// it. Inserts work because SQLite does not enforce foreign keys by default.
void createMixxxLibrary(const std::filesystem::path& database) {
  // As `.schema` prints them from a library Mixxx 2.3.3 made.
  executeSql(database, R"(
    CREATE TABLE library (
        id INTEGER primary key AUTOINCREMENT,
        artist varchar(64),
        title varchar(64),
        album varchar(64),
        year varchar(16),
        genre varchar(64),
        tracknumber varchar(3),
        location integer REFERENCES track_locations(location),
        comment varchar(256),
        url varchar(256),
        duration float,
        bitrate integer,
        samplerate integer,
        cuepoint integer,
        bpm float,
        wavesummaryhex blob,
        channels integer,
        datetime_added DEFAULT CURRENT_TIMESTAMP,
        mixxx_deleted integer,
        played integer,
        header_parsed integer DEFAULT 0, filetype varchar(8) DEFAULT "?", replaygain float DEFAULT 0,
        timesplayed integer DEFAULT 0, rating integer DEFAULT 0, key varchar(8) DEFAULT "", beats BLOB,
        beats_version TEXT, composer varchar(64) DEFAULT "", bpm_lock INTEGER DEFAULT 0,
        beats_sub_version TEXT DEFAULT '', keys BLOB, keys_version TEXT, keys_sub_version TEXT,
        key_id INTEGER DEFAULT 0, grouping TEXT DEFAULT "", album_artist TEXT DEFAULT "",
        coverart_source INTEGER DEFAULT 0, coverart_type INTEGER DEFAULT 0, coverart_location TEXT DEFAULT "",
        coverart_hash INTEGER DEFAULT 0, replaygain_peak REAL DEFAULT -1.0, tracktotal TEXT DEFAULT '//',
        color INTEGER);
    CREATE TABLE track_locations (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        location varchar(512) UNIQUE,
        filename varchar(512),
        directory varchar(512),
        filesize INTEGER,
        fs_deleted INTEGER,
        needs_verification INTEGER);
    CREATE TABLE Playlists (
        id INTEGER primary key,
        name varchar(48),
        position INTEGER,
        hidden INTEGER DEFAULT 0 NOT NULL,
        date_created datetime,
        date_modified datetime, locked integer DEFAULT 0);
    CREATE TABLE PlaylistTracks (
        id INTEGER primary key,
        playlist_id INTEGER REFERENCES Playlists(id),
        track_id INTEGER REFERENCES "library_old"(id),
        position INTEGER, pl_datetime_added);
    INSERT INTO Playlists (id, name, position, hidden) VALUES (1, 'Auto DJ', 0, 1), (2, 'Set log', 1, 2),
      (3, 'My crate', 2, 0);
  )");
}

// Text arguments are quoted, but bpm and duration go into the statement as they are, so an empty
// string there is a syntax error. The row gets no location, and no track_locations row is written
// for it.
long addMixxxTrack(const std::filesystem::path& database, const std::string& artist, const std::string& title,
                   const std::string& album, const std::string& genre, const std::string& bpm, const std::string& key,
                   const std::string& duration, bool deleted) {
  executeSql(database, "INSERT INTO library (artist, title, album, genre, bpm, key, duration, mixxx_deleted) VALUES (" +
                           sqlQuoted(artist) + ", " + sqlQuoted(title) + ", " + sqlQuoted(album) + ", " +
                           sqlQuoted(genre) + ", " + bpm + ", " + sqlQuoted(key) + ", " + duration + ", " +
                           (deleted ? "1" : "0") + ")");
  sqlite3* db = nullptr;
  sqlite3_open(database.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  // executeSql() has closed its connection, and last_insert_rowid() belongs to a connection, so
  // the id is looked up. AUTOINCREMENT ids grow, which makes the highest one the new row as long
  // as nobody else writes.
  sqlite3_prepare_v2(db, "SELECT max(id) FROM library", -1, &statement, nullptr);
  // If opening or preparing failed, statement is null and the step returns no row, which ends in
  // the -1 checked below, after both handles are closed.
  long id = sqlite3_step(statement) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(statement, 0)) : -1;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (id < 0) throw std::runtime_error("no library row");
  return id;
}

namespace {

// One deleter for both handle types. Statements must go before their connection, because
// sqlite3_close() refuses to close while one is left.
struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

std::unique_ptr<sqlite3_stmt, Closer> prepared(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("SQL failed: ") + sqlite3_errmsg(db));
  return std::unique_ptr<sqlite3_stmt, Closer>(statement);
}

// Indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the
// file name from substr() may be passed.
void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// For statements that return no rows: a row counts as failure here. The reset makes the statement
// ready for the next row but keeps its bound values.
void stepOnce(sqlite3* db, sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE)
    throw std::runtime_error(std::string("SQL failed: ") + sqlite3_errmsg(db));
  sqlite3_reset(statement);
}

} // namespace

// Writes the file row before the library row, which needs its id. A throw midway closes the
// connection without COMMIT, so SQLite rolls back and none of the batch remains.
std::vector<long> addMixxxTracks(const std::filesystem::path& database, const std::vector<MixxxTrackRow>& rows) {
  sqlite3* raw = nullptr;
  sqlite3_open(database.c_str(), &raw);
  // Declared before the statements, so on a throw it is destroyed after them.
  std::unique_ptr<sqlite3, Closer> db(raw);
  sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr);
  auto file = prepared(db.get(), "INSERT INTO track_locations (location, filename, directory, filesize, fs_deleted, "
                                 "needs_verification) VALUES (?, ?, '/music', 1000000, ?, 0)");
  auto track = prepared(db.get(), "INSERT INTO library (artist, title, genre, location, duration, bpm, key, key_id, "
                                  "rating, timesplayed, mixxx_deleted, played, filetype) "
                                  "VALUES (?, ?, ?, ?, 300, ?, ?, ?, ?, ?, ?, 0, 'flac')");
  std::vector<long> ids;
  for (const auto& row : rows) {
    // The title "Intro" gives "/music/Intro.flac". The column is UNIQUE, so two rows with the same
    // title and no location of their own make the call throw.
    const std::string location = row.location.empty() ? "/music/" + row.title + ".flac" : row.location;
    bindText(file.get(), 1, location);
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole location becomes
    // the file name.
    bindText(file.get(), 2, location.substr(location.rfind('/') + 1));
    sqlite3_bind_int(file.get(), 3, row.fileMissing ? 1 : 0);
    stepOnce(db.get(), file.get());
    bindText(track.get(), 1, row.artist);
    bindText(track.get(), 2, row.title);
    bindText(track.get(), 3, row.genre);
    // Must be read before the library insert runs: at this point the last rowid is the file row's,
    // after it the track's.
    sqlite3_bind_int64(track.get(), 4, sqlite3_last_insert_rowid(db.get()));
    // NULL has to be bound explicitly, as the reused statement would otherwise repeat the previous
    // row's value: after a track at 128, one with bpm 0 would get 128 too.
    if (row.bpm > 0)
      sqlite3_bind_double(track.get(), 5, row.bpm);
    else
      sqlite3_bind_null(track.get(), 5);
    bindText(track.get(), 6, row.key);
    sqlite3_bind_int(track.get(), 7, row.keyId);
    sqlite3_bind_int(track.get(), 8, row.rating);
    sqlite3_bind_int(track.get(), 9, row.timesPlayed);
    sqlite3_bind_int(track.get(), 10, row.deleted ? 1 : 0);
    stepOnce(db.get(), track.get());
    ids.push_back(static_cast<long>(sqlite3_last_insert_rowid(db.get())));
  }
  file.reset();
  track.reset();
  // The rows last only if COMMIT succeeds, so its result is checked before the ids are handed out.
  if (sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("SQL failed: ") + sqlite3_errmsg(db.get()));
  return ids;
}

// Playlist 2 is the set log that createMixxxLibrary() inserts. Position is 1 for every entry, so
// the time stamp, not the position, tells their order.
void logMixxxTrack(const std::filesystem::path& database, long trackId, const std::string& datetimeAdded) {
  executeSql(database, "INSERT INTO PlaylistTracks (playlist_id, track_id, position, pl_datetime_added) VALUES (2, " +
                           std::to_string(trackId) + ", 1, " + sqlQuoted(datetimeAdded) + ")");
}

} // namespace tunewright::testing
