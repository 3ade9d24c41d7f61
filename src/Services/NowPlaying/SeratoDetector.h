#pragma once

#include "Models/Models.h"
#include "Services/NowPlaying/DetectionEnvironment.h"

#include <filesystem>
#include <optional>
#include <vector>

/// Reads the track Serato is playing from its play history: the newest
/// history entry that is marked played and has no end time yet. Stateless;
/// each read opens its own read-only connection.
namespace tunewright::SeratoDetector {

/// Process names that count as Serato running.
inline const std::vector<std::string> processNames = {"Serato DJ Pro", "Serato DJ Lite", "Serato DJ"};

/// The track on air; none when Serato is not running or no database has one.
std::optional<NowPlayingTrack> current(const DetectionEnvironment& environment);

/// The history databases under `home`, in the order they are tried.
std::vector<std::filesystem::path> databasePaths(const std::filesystem::path& home);

} // namespace tunewright::SeratoDetector
