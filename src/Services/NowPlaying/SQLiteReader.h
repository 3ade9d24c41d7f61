#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

/// Rows from another application's SQLite file. The file is opened read-only
/// (never created, never written, no URI names), with a 150 ms busy time-out
/// so a database the application holds locked fails fast instead of stalling
/// the caller. Each call opens and closes its own connection; any thread may
/// call. Text that comes from outside reaches SQL only as a parameter, never
/// spliced into a query.
namespace tunewright::SQLiteReader {

/// Runs `query`, with `parameters` bound as texts to its "?" placeholders in
/// order, and returns exactly `columns` texts of the first row: NULL as the
/// empty text, every value trimmed, invalid UTF-8 replaced by U+FFFD.
/// Throws NowPlayingError::noActiveSession on any failure (missing or locked
/// file, not a database, a query that does not prepare, no row).
std::vector<std::string> readTextRow(const std::filesystem::path& path, std::string_view query, int columns,
                                     const std::vector<std::string>& parameters = {});

/// The row forEachRow is at; valid only inside the visit.
class Row {
public:
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}
  /// Trimmed text; NULL as the empty text, invalid UTF-8 replaced by U+FFFD.
  std::string text(int column) const;
  /// A finite number; NULL, text that is no number and non-finite values give 0.
  double number(int column) const;
  int64_t integer(int column) const;

private:
  sqlite3_stmt* statement_;
};

/// Runs `query` as readTextRow does and calls `visit` for every row in order.
/// No rows is no failure. Throws NowPlayingError::noActiveSession when the
/// file cannot be read, also when a lock stops it half way.
void forEachRow(const std::filesystem::path& path, std::string_view query, const std::vector<std::string>& parameters,
                const std::function<void(const Row&)>& visit);

} // namespace tunewright::SQLiteReader
