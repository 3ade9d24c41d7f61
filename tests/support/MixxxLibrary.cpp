#include "support/MixxxLibrary.h"

#include "support/SqliteFile.h"

#include <sqlite3.h>
#include <stdexcept>

namespace tunewright::testing {

void createMixxxLibrary(const std::filesystem::path& database) {
  executeSql(database, R"(
    CREATE TABLE library (id INTEGER PRIMARY KEY AUTOINCREMENT, artist VARCHAR(64), title VARCHAR(64),
      album VARCHAR(64), year VARCHAR(16), genre VARCHAR(64), tracknumber VARCHAR(3), location INTEGER,
      comment VARCHAR(256), url VARCHAR(256), duration FLOAT, bitrate INTEGER, samplerate INTEGER,
      cuepoint INTEGER, bpm FLOAT, wavesummaryhex BLOB, channels INTEGER, datetime_added DEFAULT CURRENT_TIMESTAMP,
      mixxx_deleted INTEGER, played INTEGER, header_parsed INTEGER DEFAULT 0, filetype VARCHAR(8) DEFAULT "?",
      replaygain FLOAT DEFAULT 0, timesplayed INTEGER DEFAULT 0, rating INTEGER DEFAULT 0, key VARCHAR(8) DEFAULT "");
    CREATE TABLE Playlists (id INTEGER PRIMARY KEY, name VARCHAR(48), position INTEGER, hidden INTEGER DEFAULT 0 NOT NULL,
      date_created DATETIME, date_modified DATETIME, locked INTEGER DEFAULT 0);
    CREATE TABLE PlaylistTracks (id INTEGER PRIMARY KEY, playlist_id INTEGER REFERENCES Playlists(id),
      track_id INTEGER REFERENCES library(id), position INTEGER, pl_datetime_added TEXT);
    INSERT INTO Playlists (id, name, position, hidden) VALUES (1, 'Auto DJ', 0, 1), (2, 'Set log', 1, 2),
      (3, 'My crate', 2, 0);
  )");
}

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
  sqlite3_prepare_v2(db, "SELECT max(id) FROM library", -1, &statement, nullptr);
  long id = sqlite3_step(statement) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(statement, 0)) : -1;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (id < 0) throw std::runtime_error("no library row");
  return id;
}

void logMixxxTrack(const std::filesystem::path& database, long trackId, const std::string& datetimeAdded) {
  executeSql(database, "INSERT INTO PlaylistTracks (playlist_id, track_id, position, pl_datetime_added) VALUES (2, " +
                           std::to_string(trackId) + ", 1, " + sqlQuoted(datetimeAdded) + ")");
}

} // namespace tunewright::testing
