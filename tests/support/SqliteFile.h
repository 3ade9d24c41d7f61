#pragma once

#include <filesystem>
#include <string>

namespace tunewright::testing {

/// Runs SQL statements on a database file, creating it (and its folders)
/// when missing. Throws with SQLite's message when a statement fails.
void executeSql(const std::filesystem::path& database, const std::string& sql);

/// An SQL text literal: the text in single quotes, quotes doubled.
std::string sqlQuoted(const std::string& text);

} // namespace tunewright::testing
