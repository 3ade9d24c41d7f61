/*
 * Runs one query against another program's SQLite file and turns its rows into trimmed text or
 * finite numbers. Both entry points share one preparation step, which checks the file, opens the
 * connection, compiles the query and binds the parameters; the result owns both handles until the
 * call ends. A row object only points at the statement, so its columns have meaning just after a
 * step that produced a row. A failing open, prepare, bind or step becomes the same exception, so
 * callers cannot tell a locked file from a missing one.
 */
#include "Services/NowPlaying/SQLiteReader.h"

#include "Models/Text.h"
#include "Platform/BoundedFile.h"
#include "Services/NowPlaying/NowPlayingError.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sqlite3.h>

namespace tunewright::SQLiteReader {
namespace {

constexpr int busyTimeoutMilliseconds = 150;

struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// A prepared statement with its parameters bound, and the connection it needs.
struct Prepared {
  // Declared before the statement so that it is destroyed after it: sqlite3_close refuses with
  // SQLITE_BUSY while a statement is open, which would leak the connection.
  std::unique_ptr<sqlite3, CloseConnection> db;
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement;
};

Prepared prepare(const std::filesystem::path& path, std::string_view query,
                 const std::vector<std::string>& parameters) {
  Prepared prepared;
  // Opening a FIFO would wait for a writer; only a regular file is a database.
  if (!BoundedFile::isRegularFile(path)) throw NowPlayingError::noActiveSession();
  sqlite3* rawDb = nullptr;
  int opened = sqlite3_open_v2(path.c_str(), &rawDb, SQLITE_OPEN_READONLY, nullptr);
  // A handle that comes with a failing open is closed too.
  prepared.db.reset(rawDb);
  if (opened != SQLITE_OK || !prepared.db) throw NowPlayingError::noActiveSession();
  sqlite3_busy_timeout(prepared.db.get(), busyTimeoutMilliseconds);

  sqlite3_stmt* rawStatement = nullptr;
  // The length is passed because a string_view need not end in a zero byte.
  int made =
      sqlite3_prepare_v2(prepared.db.get(), query.data(), static_cast<int>(query.size()), &rawStatement, nullptr);
  prepared.statement.reset(rawStatement);
  // SQLite reports success with a null statement for blank or comment-only text, so the pointer is
  // tested as well.
  if (made != SQLITE_OK || !prepared.statement) throw NowPlayingError::noActiveSession();

  sqlite3_stmt* statement = prepared.statement.get();
  // SQLite treats an unbound placeholder as NULL, so a short list would quietly match the wrong
  // rows instead of failing.
  if (static_cast<int>(parameters.size()) != sqlite3_bind_parameter_count(statement))
    throw NowPlayingError::noActiveSession();
  for (size_t i = 0; i < parameters.size(); ++i) {
    const auto& parameter = parameters[i];
    // Placeholders count from 1, the vector from 0. SQLITE_TRANSIENT makes SQLite copy the text,
    // so the statement does not depend on the caller's strings.
    if (sqlite3_bind_text(statement, static_cast<int>(i + 1), parameter.data(), static_cast<int>(parameter.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
      throw NowPlayingError::noActiveSession();
  }
  return prepared;
}

} // namespace

std::string Row::text(int column) const {
  const unsigned char* value = sqlite3_column_text(statement_, column);
  if (!value) return {};
  // Up to the first zero byte, as the C text ends there.
  std::string_view bytes(reinterpret_cast<const char*>(value));
  // Most tags are plain ASCII: trimmed here without decoding (a library holds tens of thousands).
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!bytes.empty() && blank(bytes.front())) bytes.remove_prefix(1);
    while (!bytes.empty() && blank(bytes.back())) bytes.remove_suffix(1);
    return std::string(bytes);
  }
  return text::trimmed(text::replacingInvalidUtf8(bytes));
}

double Row::number(int column) const {
  const double value = sqlite3_column_double(statement_, column);
  // SQLite can store an infinity, for example from the literal 9e999.
  return std::isfinite(value) ? value : 0;
}

int64_t Row::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::vector<std::string> readTextRow(const std::filesystem::path& path, std::string_view query, int columns,
                                     const std::vector<std::string>& parameters) {
  Prepared prepared = prepare(path, query, parameters);
  if (sqlite3_step(prepared.statement.get()) != SQLITE_ROW) throw NowPlayingError::noActiveSession();
  const Row row(prepared.statement.get());
  std::vector<std::string> texts;
  // A negative count cast to size_t would ask for a huge reservation.
  texts.reserve(static_cast<size_t>(columns > 0 ? columns : 0));
  for (int column = 0; column < columns; ++column) texts.push_back(row.text(column));
  return texts;
}

void forEachRow(const std::filesystem::path& path, std::string_view query, const std::vector<std::string>& parameters,
                const std::function<void(const Row&)>& visit) {
  Prepared prepared = prepare(path, query, parameters);
  const Row row(prepared.statement.get());
  for (;;) {
    const int stepped = sqlite3_step(prepared.statement.get());
    if (stepped == SQLITE_DONE) return;
    // Rows visited before the failing step stay visited; the caller must discard partial results
    // itself.
    if (stepped != SQLITE_ROW) throw NowPlayingError::noActiveSession();
    visit(row);
  }
}

} // namespace tunewright::SQLiteReader
