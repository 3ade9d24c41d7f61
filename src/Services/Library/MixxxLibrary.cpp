#include "Services/Library/MixxxLibrary.h"

#include "Models/MixxxTimestamp.h"
#include "Services/Audio/CamelotKey.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/SQLiteReader.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <functional>
#include <malloc.h>

namespace tunewright {
namespace MixxxLibraryReader {
namespace {

// Tracks whose file Mixxx still finds; the key both as text and as Mixxx's number.
constexpr std::string_view tracksQuery =
    "SELECT l.id, l.artist, l.title, l.album, l.genre, l.bpm, l.key, l.key_id, l.rating, l.timesplayed, "
    "tl.location\n"
    "FROM library l JOIN track_locations tl ON l.location = tl.id\n"
    "WHERE COALESCE(l.mixxx_deleted, 0) = 0 AND COALESCE(tl.fs_deleted, 0) = 0\n"
    "ORDER BY l.id";

// Mixxx's history playlists (hidden = 2), newest entry per track.
constexpr std::string_view historyQuery = "SELECT pt.track_id, max(pt.pl_datetime_added)\n"
                                          "FROM PlaylistTracks pt JOIN Playlists p ON pt.playlist_id = p.id\n"
                                          "WHERE p.hidden = 2 AND pt.pl_datetime_added IS NOT NULL\n"
                                          "GROUP BY pt.track_id";

} // namespace

std::string camelotForKeyId(int64_t keyId) {
  // The order is Mixxx's numbering: position 0 is key id 1, so "A minor" at position 21 is id 22.
  static constexpr std::array<std::string_view, 24> names = {
      "C major",  "Db major", "D major",  "Eb major", "E major",  "F major",  "F# major", "G major",
      "Ab major", "A major",  "Bb major", "B major",  "C minor",  "C# minor", "D minor",  "Eb minor",
      "E minor",  "F minor",  "F# minor", "G minor",  "G# minor", "A minor",  "Bb minor", "B minor"};
  // Built once, on the first call; C++ makes the initialisation of a local static thread-safe.
  static const std::array<std::string, 24> codes = [] {
    std::array<std::string, 24> all;
    for (size_t i = 0; i < names.size(); ++i) all[i] = CamelotKey::toCamelot(names[i]);
    return all;
  }();
  if (keyId < 1 || keyId > 24) return {};
  return codes[static_cast<size_t>(keyId - 1)];
}

namespace {

// Every track in id order, then every track's newest play; false when the
// file cannot be read as a Mixxx library.
/// SQLite's own words for why `database` is not a library to read (the reader's
/// error is the detection's, for the user of a player).
std::string whyUnreadable(const std::filesystem::path& database) {
  sqlite3* db = nullptr;
  std::string why = "it is not laid out as Mixxx lays it out";
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 150);
    sqlite3_stmt* probe = nullptr;
    int code = sqlite3_prepare_v2(db, "SELECT id FROM library LIMIT 1", -1, &probe, nullptr);
    if (code == SQLITE_OK) code = sqlite3_step(probe);
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) why = sqlite3_errmsg(db);
    sqlite3_finalize(probe);
  } else if (db) {
    why = sqlite3_errmsg(db);
  }
  sqlite3_close(db);
  return why;
}

bool visit(const std::filesystem::path& database, const std::function<void(const LibraryTrack&)>& onTrack,
           const std::function<void(int64_t id, std::chrono::system_clock::time_point at)>& onPlay,
           std::string* why = nullptr) {
  try {
    LibraryTrack track;
    SQLiteReader::forEachRow(database, tracksQuery, {}, [&](const SQLiteReader::Row& row) {
      track.id = row.integer(0);
      track.artist = row.text(1);
      track.title = row.text(2);
      track.album = row.text(3);
      track.genre = row.text(4);
      track.bpm = row.number(5);
      if (track.bpm < 0) track.bpm = 0;
      // The number does not depend on the notation the user chose for the text.
      track.key = camelotForKeyId(row.integer(7));
      if (track.key.empty()) {
        std::string written = CamelotKey::toCamelot(row.text(6));
        if (HarmonicFit::camelot(written)) track.key = std::move(written);
      }
      track.rating = row.integer(8);
      track.timesPlayed = row.integer(9);
      track.location = row.text(10);
      if (track.title.empty()) return; // a track without artist is found by its title
      onTrack(track);
    });
    SQLiteReader::forEachRow(database, historyQuery, {}, [&](const SQLiteReader::Row& row) {
      if (auto at = MixxxTimestamp::parse(row.text(1))) onPlay(row.integer(0), *at);
    });
  } catch (const NowPlayingError&) {
    if (why) *why = whyUnreadable(database);
    return false;
  }
  return true;
}

} // namespace

std::optional<std::vector<LibraryTrack>> read(const std::filesystem::path& database) {
  std::vector<LibraryTrack> tracks; // in id order
  auto played = [&tracks](int64_t id, std::chrono::system_clock::time_point at) {
    auto track = std::lower_bound(tracks.begin(), tracks.end(), id,
                                  [](const LibraryTrack& t, int64_t wanted) { return t.id < wanted; });
    if (track != tracks.end() && track->id == id) track->lastPlayed = at;
  };
  if (!visit(
          database, [&tracks](const LibraryTrack& track) { tracks.push_back(track); }, played))
    return std::nullopt;
  return tracks;
}

std::optional<LibraryIndex> readIndex(const std::filesystem::path& database, std::string* why) {
  LibraryIndex::Builder builder;
  auto played = [&builder](int64_t id, std::chrono::system_clock::time_point at) { builder.played(id, at); };
  if (!visit(
          database, [&builder](const LibraryTrack& track) { builder.add(track); }, played, why))
    return std::nullopt;
  return std::move(builder).build();
}

} // namespace MixxxLibraryReader

MixxxLibrary::MixxxLibrary(std::vector<std::filesystem::path> places) {
  for (auto& place : places)
    if (!place.empty()) places_.push_back(std::move(place));
}

std::optional<std::pair<std::filesystem::path, std::filesystem::file_time_type>> MixxxLibrary::inUse() const {
  std::optional<std::pair<std::filesystem::path, std::filesystem::file_time_type>> newest;
  for (const auto& place : places_) {
    std::error_code failed;
    if (!std::filesystem::is_regular_file(place, failed)) continue;
    const auto modified = std::filesystem::last_write_time(place, failed);
    if (!failed && (!newest || modified > newest->second)) newest.emplace(place, modified);
  }
  return newest;
}

bool MixxxLibrary::present() const { return inUse().has_value(); }

std::string MixxxLibrary::problem() {
  {
    const std::lock_guard hold(lock_);
    if (!problem_.empty()) return problem_;
  }
  // A place that holds something other than a file (a folder, a named pipe) is no library.
  for (const auto& place : places_) {
    std::error_code failed;
    const auto status = std::filesystem::status(place, failed);
    if (failed || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) continue;
    return place.string() + (std::filesystem::is_directory(status) ? " is a folder" : " is not a regular file");
  }
  return {};
}

std::shared_ptr<const LibraryIndex> MixxxLibrary::index() {
  if (places_.empty()) return nullptr;
  const std::lock_guard hold(lock_);
  const auto database = inUse();
  std::error_code failed;
  const auto size = database ? std::filesystem::file_size(database->first, failed) : 0;
  if (!database || failed) {
    readAt_.reset();
    index_.reset();
    return nullptr;
  }
  const Stamp stamp{database->first, database->second, size};
  if (readAt_ == stamp) return index_;
  std::string why;
  auto read = MixxxLibraryReader::readIndex(database->first, &why);
  // A locked file is tried again next time; the last good index serves meanwhile.
  if (!read) {
    problem_ = database->first.string() + ": " + why;
    return index_;
  }
  problem_.clear();
  readAt_ = stamp;
  index_ = read->size() == 0 ? nullptr : std::make_shared<const LibraryIndex>(std::move(*read));
  read.reset();
  // The index it replaces and the reading's scraps go back to the system, not
  // to the free lists of the thread that read it.
  malloc_trim(0);
  return index_;
}

} // namespace tunewright
