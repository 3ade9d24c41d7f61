#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tunewright::testing {

/// Creates a Mixxx library file with the tables the readers use (library,
/// track_locations, Playlists, PlaylistTracks) exactly as Mixxx 2.3.3 lays
/// them out (its schema version 32), and its three built-in playlists.
void createMixxxLibrary(const std::filesystem::path& database);

/// Adds a library row and returns its id; `bpm` and `duration` are SQL
/// expressions ("NULL", "127.5").
long addMixxxTrack(const std::filesystem::path& database, const std::string& artist, const std::string& title,
                   const std::string& album = "", const std::string& genre = "", const std::string& bpm = "NULL",
                   const std::string& key = "", const std::string& duration = "240", bool deleted = false);

/// A library row with its file, as Mixxx writes one.
struct MixxxTrackRow {
  std::string artist;
  std::string title;
  double bpm = 0;  ///< 0 is written as NULL
  std::string key; ///< the text Mixxx shows
  int keyId = 0;   ///< Mixxx's key number, 0 for none
  int rating = 0;
  std::string genre;
  std::string location; ///< empty: "/music/<title>.flac"
  int timesPlayed = 0;
  bool deleted = false;     ///< removed from the library (mixxx_deleted)
  bool fileMissing = false; ///< the file is gone (track_locations.fs_deleted)
};

/// Adds the rows in one transaction; their ids, in order.
std::vector<long> addMixxxTracks(const std::filesystem::path& database, const std::vector<MixxxTrackRow>& rows);

/// Logs a track in the set-log playlist (hidden = 2) with that time stamp.
void logMixxxTrack(const std::filesystem::path& database, long trackId, const std::string& datetimeAdded);

} // namespace tunewright::testing
