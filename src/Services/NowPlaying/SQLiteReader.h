#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

/// One row of texts from another application's SQLite file. The file is
/// opened read-only (never created, never written, no URI names), with a
/// 150 ms busy time-out so a database the application holds locked fails
/// fast instead of stalling the caller. Each call opens and closes its own
/// connection; any thread may call.
namespace tunewright::SQLiteReader {

/// Runs `query`, with `parameters` bound as texts to its "?" placeholders in
/// order, and returns exactly `columns` texts of the first row: NULL as the
/// empty text, every value trimmed, invalid UTF-8 replaced by U+FFFD.
/// Text that comes from outside reaches SQL only as a parameter, never
/// spliced into `query`. Throws NowPlayingError::noActiveSession on any
/// failure (missing or locked file, not a database, a query that does not
/// prepare, no row).
std::vector<std::string> readTextRow(const std::filesystem::path& path, std::string_view query, int columns,
                                     const std::vector<std::string>& parameters = {});

} // namespace tunewright::SQLiteReader
