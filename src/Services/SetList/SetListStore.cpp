/*
 * Keeps played tracks as rows of one SQLite table and reads them back grouped into nights. Opening
 * checks what tables the file holds before it switches on the log and creates the schema, so a
 * foreign database is refused before either. A night has no row of its own: each track carries the
 * start time of its night, settled once at insertion, and the readers group by that number.
 * Failures split into two exception types, and only the "unreadable" one makes the opener move the
 * file aside and start a new one.
 */
#include "Services/SetList/SetListStore.h"

#include "Models/TunewrightError.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <utility>

namespace fs = std::filesystem;

namespace tunewright {
namespace {

// Run at every open, so each statement must do nothing when its object exists. A column changed
// here would not reach a table already made, and the twelve names must agree with those counted in
// checkIsSetList.
constexpr const char* schema = "CREATE TABLE IF NOT EXISTS plays ("
                               " id INTEGER PRIMARY KEY,"
                               " night INTEGER NOT NULL,"
                               " started INTEGER NOT NULL,"
                               " ended INTEGER,"
                               " title TEXT NOT NULL, artist TEXT NOT NULL, album TEXT NOT NULL,"
                               " genre TEXT NOT NULL, bpm REAL NOT NULL, key TEXT NOT NULL,"
                               " source TEXT NOT NULL, detection TEXT NOT NULL);"
                               "CREATE INDEX IF NOT EXISTS plays_started ON plays(started);"
                               "CREATE INDEX IF NOT EXISTS plays_night ON plays(night, started);";

// readPlay takes the columns by position, so this order and its indexes must change together. The
// trailing space lets query append a WHERE clause directly.
constexpr const char* playColumns =
    "SELECT id, night, started, ended, title, artist, album, genre, bpm, key, source, detection FROM plays ";

/// SQLite's word for a file that is no database (or a damaged one) means the
/// file will not do; anything else may pass.
[[noreturn]] void failWith(sqlite3* db, const std::string& message) {
  // The mask keeps the primary code when an extended one is reported: 267 (SQLITE_CORRUPT_VTAB) &
  // 0xff is 11, SQLITE_CORRUPT.
  const int code = sqlite3_errcode(db) & 0xff;
  if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) throw SetListUnreadable("Set list: " + message);
  throw TunewrightError("Set list: " + message);
}

/// One prepared statement, finalized when it goes.
class Statement {
public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // A throw here skips the destructor, but a failed prepare leaves the pointer null, so nothing
    // leaks.
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) fail();
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, int64_t value) {
    check(sqlite3_bind_int64(statement_, index, value));
    return *this;
  }
  Statement& bind(int index, double value) {
    check(sqlite3_bind_double(statement_, index, value));
    return *this;
  }
  Statement& bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go before the statement
    // runs. An empty string is bound as empty text, not NULL, which the NOT NULL columns would
    // reject.
    check(sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
  }
  /// True while rows come; false once done.
  bool step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    fail();
  }
  int parameters() const { return sqlite3_bind_parameter_count(statement_); }
  int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  double real(int column) const { return sqlite3_column_double(statement_, column); }
  std::string text(int column) const {
    // The text is fetched before its byte count, since fetching may convert the value and change
    // its length. NULL comes back as an empty string.
    const auto* bytes = sqlite3_column_text(statement_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
  }

private:
  void check(int code) {
    if (code != SQLITE_OK) fail();
  }
  [[noreturn]] void fail() { failWith(db_, sqlite3_errmsg(db_)); }

  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

void execute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The message is copied and released first, because failWith does not return.
    std::string text = message ? message : "error";
    sqlite3_free(message);
    failWith(db, text);
  }
}

Play readPlay(const Statement& row) {
  Play play;
  play.id = row.integer(0);
  play.night = row.integer(1);
  play.started = row.integer(2);
  // SQLite reads NULL as the integer 0, which would look like an end in 1970; the test keeps an
  // unknown end empty.
  if (!row.isNull(3)) play.ended = row.integer(3);
  play.track.title = row.text(4);
  play.track.artist = row.text(5);
  play.track.album = row.text(6);
  play.track.genre = row.text(7);
  play.track.bpm = row.real(8);
  play.track.key = row.text(9);
  play.track.source = row.text(10);
  play.track.detection = row.text(11);
  return play;
}

// Compares only with the night before, so the rows must arrive sorted by night. Rows of nights
// 100, 100, 200 give two groups; 100, 200, 100 would give three.
std::vector<Night> groupByNight(const std::vector<Play>& plays) {
  std::vector<Night> nights;
  for (const Play& play : plays) {
    if (nights.empty() || nights.back().started != play.night) nights.push_back({play.night, {}});
    nights.back().plays.push_back(play);
  }
  return nights;
}

/// Throws SetListUnreadable when the file holds tables of another program's,
/// or a "plays" table that is not ours: nothing is written into it.
void checkIsSetList(sqlite3* db) {
  // SQLite opens files lazily, so this first read is where a file that is no database shows
  // itself. SQLite's own internal tables are left out of the search.
  Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  while (tables.step()) {
    if (tables.text(0) != "plays")
      throw SetListUnreadable("Set list: the file is another program's database (it has a table " + tables.text(0) +
                              ")");
  }
  Statement columns(db, "SELECT COUNT(*) FROM pragma_table_info('plays') WHERE name IN ('id', 'night', 'started', "
                        "'ended', 'title', 'artist', 'album', 'genre', 'bpm', 'key', 'source', 'detection')");
  Statement any(db, "SELECT COUNT(*) FROM pragma_table_info('plays')");
  // No columns at all means there is no such table yet, as in a new file, and that passes. A table
  // lacking one of the names counts 11 and is refused; extra columns do no harm.
  if (columns.step() && any.step() && any.integer(0) > 0 && columns.integer(0) != 12)
    throw SetListUnreadable("Set list: the file's table of tracks is not a set list's");
}

std::string localFormat(int64_t unixSeconds, const char* format) {
  const std::time_t seconds = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  // The longest format used here gives 15 characters and a terminator, well within the buffer; a
  // longer format needs a new look at its size.
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &parts);
  return buffer;
}

} // namespace

std::string localDate(int64_t unixSeconds) { return localFormat(unixSeconds, "%Y-%m-%d"); }
std::string localClock(int64_t unixSeconds) { return localFormat(unixSeconds, "%H:%M"); }

SetListStore::SetListStore(const fs::path& file) {
  const fs::path folder = file.parent_path();
  if (!folder.empty() && !fs::is_directory(folder)) {
    std::error_code error;
    fs::create_directories(folder, error);
    // Only a folder made just now gets the private mode; one that existed keeps its own.
    if (!error) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) throw TunewrightError("Set list: its folder " + folder.string() + " cannot be made: " + error.message());
  }
  std::error_code unknown;
  // SQLite would report a folder as a plain failure to open, which is not the type that gets a
  // file kept aside.
  if (fs::is_directory(file, unknown)) throw SetListUnreadable("Set list: " + file.string() + " is a folder");
  const int code = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (code != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    // A failed open usually still hands out a connection that must be closed; closing null does
    // nothing.
    sqlite3_close(db_);
    db_ = nullptr;
    throw TunewrightError("Set list: " + message + " (" + file.string() + ")");
  }
  try {
    // Another writer's commit (the window and `serve` at once) is waited for; a longer lock is
    // the recorder's to retry, not the main thread's to wait out.
    sqlite3_busy_timeout(db_, 100);
    // The write-ahead log with a sync per commit: a track once written survives kill -9 and power loss.
    checkIsSetList(db_);
    execute(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    execute(db_, schema);
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the connection is closed here.
    // The statements of the check are finalized by then.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

SetListStore::~SetListStore() { sqlite3_close(db_); }

std::shared_ptr<SetListStore> SetListStore::openKeepingAsideUnreadable(const fs::path& file, std::string& told) {
  try {
    return std::make_shared<SetListStore>(file);
  } catch (const SetListUnreadable& unreadable) {
    const std::string stamp = localFormat(std::time(nullptr), "%Y%m%d-%H%M%S");
    std::string name = file.filename().string() + ".unreadable-" + stamp;
    std::error_code error;
    // symlink_status makes a dangling link count as a taken name. A second file kept aside within
    // the same second gets "-2" at its end.
    for (int n = 2; fs::exists(fs::symlink_status(file.parent_path() / name, error)); ++n)
      name = file.filename().string() + ".unreadable-" + stamp + "-" + std::to_string(n);
    const fs::path kept = file.parent_path() / name;
    // The failed constructor has already closed its connection, so no open handle of this store
    // follows the file to its new name.
    fs::rename(file, kept, error);
    if (error)
      throw TunewrightError(std::string(unreadable.what()) + "; it could not be kept aside: " + error.message());
    // Its log and shared memory belong to it: they go with it, or a new file would read them.
    for (const char* part : {"-wal", "-shm", "-journal"}) {
      std::error_code ignored;
      // Often some of these do not exist, so a failed rename is passed over.
      fs::rename(file.string() + part, kept.string() + part, ignored);
    }
    told = std::string(unreadable.what()) + ". It was kept as " + name + " and a new set list was started.";
    return std::make_shared<SetListStore>(file);
  }
}

fs::path SetListStore::defaultPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // An empty or relative value is ignored and HOME is tried instead.
  if (data && data[0] == '/') return fs::path(data) / "Tunewright" / "setlist.sqlite";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return fs::path(home) / ".local" / "share" / "Tunewright" / "setlist.sqlite";
  throw TunewrightError("Neither XDG_DATA_HOME nor HOME names a folder for the set list");
}

int64_t SetListStore::record(const NowPlayingTrack& track, int64_t started, std::optional<int64_t> ended) {
  // Takes the write lock before the last night is read, so no other writer can add a track between
  // that read and the insert. It stands outside the try because a failed BEGIN leaves nothing to
  // roll back.
  execute(db_, "BEGIN IMMEDIATE");
  try {
    int64_t night = started;
    {
      Statement last(db_, "SELECT night, COALESCE(ended, started) FROM plays ORDER BY started DESC, id DESC LIMIT 1");
      // With a last end at 1240, a track starting at 8440 is exactly 7200 seconds later and joins
      // that night; one at 8441 starts its own. A start before that end gives a negative gap and
      // joins too.
      if (last.step() && started - last.integer(1) <= nightGap) night = last.integer(0);
    }
    Statement insert(db_, "INSERT INTO plays (night, started, title, artist, album, genre, bpm, key, source, "
                          "detection, ended) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    insert.bind(1, night)
        .bind(2, started)
        .bind(3, track.title)
        .bind(4, track.artist)
        .bind(5, track.album)
        .bind(6, track.genre)
        .bind(7, track.bpm)
        .bind(8, track.key)
        .bind(9, track.source)
        .bind(10, track.detection);
    // A parameter left unbound is NULL, which stands for an end not known.
    if (ended) insert.bind(11, *ended);
    insert.step();
    const int64_t id = sqlite3_last_insert_rowid(db_);
    execute(db_, "COMMIT");
    return id;
  } catch (...) {
    // Called directly, not through execute, so that a failing rollback cannot replace the error
    // being rethrown.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void SetListStore::markEnded(int64_t id, int64_t ended) {
  // An id that matches no row changes nothing and raises no error.
  Statement update(db_, "UPDATE plays SET ended = ?1 WHERE id = ?2");
  update.bind(1, ended).bind(2, id);
  update.step();
}

void SetListStore::setTempoAndKey(int64_t id, double bpm, const std::string& key) {
  Statement update(db_, "UPDATE plays SET bpm = ?1, key = ?2 WHERE id = ?3");
  update.bind(1, bpm).bind(2, key).bind(3, id);
  update.step();
}

std::vector<Play> SetListStore::query(const char* sql, int64_t parameter, int64_t second) {
  Statement select(db_, (std::string(playColumns) + sql).c_str());
  // Binding an index the statement lacks is an error in SQLite, hence the count first.
  if (select.parameters() >= 1) select.bind(1, parameter);
  if (select.parameters() >= 2) select.bind(2, second);
  std::vector<Play> plays;
  while (select.step()) plays.push_back(readPlay(select));
  return plays;
}

std::vector<Night> SetListStore::nights() {
  // The lowest possible bound lets every row through; night leads the order for groupByNight's
  // sake.
  return groupByNight(query("WHERE started >= ?1 ORDER BY night, started, id", INT64_MIN));
}

std::optional<Night> SetListStore::lastNight() {
  // In an empty table MAX is NULL, which equals nothing, so no rows come back.
  const auto plays = query("WHERE night = (SELECT MAX(night) FROM plays) ORDER BY started, id");
  if (plays.empty()) return std::nullopt;
  return Night{plays.front().night, plays};
}

std::vector<Night> SetListStore::nightsOn(const std::string& date) {
  // Only the nights that started within a day and a bit of that date's local
  // midnight are read (the night index), then matched by their local date.
  std::tm midnight{};
  // Lets mktime work out whether daylight saving time applies on that date.
  midnight.tm_isdst = -1;
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &midnight.tm_year, &midnight.tm_mon, &midnight.tm_mday) != 3) return {};
  midnight.tm_year -= 1900;
  midnight.tm_mon -= 1;
  const std::time_t start = std::mktime(&midnight);
  if (start == static_cast<std::time_t>(-1)) return {};
  constexpr int64_t margin = 2 * 24 * 60 * 60;
  std::vector<Night> matching;
  for (Night& night : groupByNight(query("WHERE night >= ?1 AND night < ?2 ORDER BY night, started, id",
                                         static_cast<int64_t>(start) - margin, static_cast<int64_t>(start) + margin))) {
    // The exact text comparison also drops dates mktime rolled over: "2026-02-30" becomes March 2
    // and matches no night. Months and days need their leading zero.
    if (localDate(night.started) == date) matching.push_back(std::move(night));
  }
  return matching;
}

std::optional<Night> SetListStore::tonight(int64_t now) {
  Statement last(db_, "SELECT night, MAX(COALESCE(ended, started)) FROM plays "
                      "WHERE night = (SELECT MAX(night) FROM plays)");
  // An aggregate yields one row even from an empty table, so the NULL night is what tells that
  // nothing was played.
  if (!last.step() || last.isNull(0)) return std::nullopt;
  const int64_t night = last.integer(0);
  // Measured from the latest start or end in the whole night, with the same inclusive limit as in
  // record.
  if (now - last.integer(1) > nightGap) return std::nullopt;
  return Night{night, query("WHERE night = ?1 ORDER BY started, id", night)};
}

std::vector<Play> SetListStore::playedSince(int64_t since) {
  return query("WHERE started >= ?1 ORDER BY started, id", since);
}

} // namespace tunewright
