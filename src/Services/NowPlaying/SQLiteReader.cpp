#include "Services/NowPlaying/SQLiteReader.h"

#include "Models/Text.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/TextScan.h"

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

} // namespace

std::vector<std::string> readTextRow(const std::filesystem::path& path, std::string_view query, int columns,
                                     const std::vector<std::string>& parameters) {
  sqlite3* rawDb = nullptr;
  int opened = sqlite3_open_v2(path.c_str(), &rawDb, SQLITE_OPEN_READONLY, nullptr);
  // A handle that comes with a failing open is closed too.
  std::unique_ptr<sqlite3, CloseConnection> db(rawDb);
  if (opened != SQLITE_OK || !db) throw NowPlayingError::noActiveSession();
  sqlite3_busy_timeout(db.get(), busyTimeoutMilliseconds);

  sqlite3_stmt* rawStatement = nullptr;
  int prepared = sqlite3_prepare_v2(db.get(), query.data(), static_cast<int>(query.size()), &rawStatement, nullptr);
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(rawStatement);
  if (prepared != SQLITE_OK || !statement) throw NowPlayingError::noActiveSession();

  if (static_cast<int>(parameters.size()) != sqlite3_bind_parameter_count(statement.get()))
    throw NowPlayingError::noActiveSession();
  for (size_t i = 0; i < parameters.size(); ++i) {
    const auto& parameter = parameters[i];
    if (sqlite3_bind_text(statement.get(), static_cast<int>(i + 1), parameter.data(),
                          static_cast<int>(parameter.size()), SQLITE_TRANSIENT) != SQLITE_OK)
      throw NowPlayingError::noActiveSession();
  }

  if (sqlite3_step(statement.get()) != SQLITE_ROW) throw NowPlayingError::noActiveSession();

  std::vector<std::string> row;
  row.reserve(static_cast<size_t>(columns > 0 ? columns : 0));
  for (int column = 0; column < columns; ++column) {
    const unsigned char* value = sqlite3_column_text(statement.get(), column);
    if (!value) {
      row.emplace_back();
      continue;
    }
    // Up to the first zero byte, as the C text ends there.
    std::string_view bytes(reinterpret_cast<const char*>(value));
    row.push_back(text::trimmed(text::replacingInvalidUtf8(bytes)));
  }
  return row;
}

} // namespace tunewright::SQLiteReader
