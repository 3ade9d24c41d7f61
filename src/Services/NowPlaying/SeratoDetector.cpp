/*
 * Tries the candidate databases in order and returns the first row that makes a track.
 * NowPlayingError is what moves the search on: read lets it through for a file that cannot be read
 * or has no row, and throws it for a row without title or artist. current catches it and goes to
 * the next path.
 */
#include "Services/NowPlaying/SeratoDetector.h"

#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/SQLiteReader.h"
#include "Services/NowPlaying/TextScan.h"

namespace tunewright::SeratoDetector {
namespace {

// The column order is fixed by read, which takes the values by index 0 to 6. A NULL bpm becomes 0
// here.
constexpr std::string_view historyQuery =
    "SELECT name, artist, album, genre, CAST(COALESCE(bpm, 0) AS TEXT), key, app_name\n"
    "FROM history_entry\n"
    "WHERE played = 1 AND end_time = -1 AND trim(name) <> '' AND trim(artist) <> ''\n"
    "ORDER BY start_time DESC, id DESC LIMIT 1";

NowPlayingTrack read(const std::filesystem::path& path) {
  const auto row = SQLiteReader::readTextRow(path, historyQuery, 7);
  if (row[0].empty() || row[1].empty()) throw NowPlayingError::noActiveSession();
  return NowPlayingTrack{row[0],
                         row[1],
                         row[2],
                         row[3],
                         scan::parseDouble(row[4]).value_or(0),
                         row[5],
                         row[6],
                         "Serato performance history"};
}

} // namespace

std::vector<std::filesystem::path> databasePaths(const std::filesystem::path& home) {
  return {home / "Music/_Serato_/Library/master.sqlite",
          home / "Library/Application Support/Serato/Library/master.sqlite"};
}

std::optional<NowPlayingTrack> current(const DetectionEnvironment& environment) {
  if (!environment.isRunning(processNames)) return std::nullopt;
  for (const auto& path : databasePaths(environment.home)) {
    try {
      return read(path);
    } catch (const NowPlayingError&) {
      // This location has nothing; the next one may.
    }
  }
  return std::nullopt;
}

} // namespace tunewright::SeratoDetector
