/*
 * Runs SQL on a database file over a connection that lasts for one call, and quotes text for such
 * statements.
 */
#include "support/SqliteFile.h"

#include <sqlite3.h>
#include <stdexcept>

namespace tunewright::testing {

void executeSql(const std::filesystem::path& database, const std::string& sql) {
  std::filesystem::create_directories(database.parent_path());
  sqlite3* db = nullptr;
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    std::string message = db ? sqlite3_errmsg(db) : "open failed";
    sqlite3_close(db);
    throw std::runtime_error(message);
  }
  char* error = nullptr;
  int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // Copied before the buffer is freed, for the throw after the close.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (result != SQLITE_OK) throw std::runtime_error("SQL failed: " + message);
}

std::string sqlQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    // O'Brien becomes 'O''Brien'.
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

} // namespace tunewright::testing
