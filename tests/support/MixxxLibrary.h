#pragma once

#include <filesystem>
#include <string>

namespace tunewright::testing {

/// Creates a Mixxx library file with the tables and columns the Mixxx reader
/// uses (library, Playlists, PlaylistTracks), as Mixxx 2.3 lays them out.
void createMixxxLibrary(const std::filesystem::path& database);

/// Adds a library row and returns its id; `bpm` and `duration` are SQL
/// expressions ("NULL", "127.5").
long addMixxxTrack(const std::filesystem::path& database, const std::string& artist, const std::string& title,
                   const std::string& album = "", const std::string& genre = "", const std::string& bpm = "NULL",
                   const std::string& key = "", const std::string& duration = "240", bool deleted = false);

/// Logs a track in the set-log playlist (hidden = 2) with that time stamp.
void logMixxxTrack(const std::filesystem::path& database, long trackId, const std::string& datetimeAdded);

} // namespace tunewright::testing
