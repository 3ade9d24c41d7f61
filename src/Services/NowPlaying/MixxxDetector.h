#pragma once

#include "Models/Models.h"
#include "Platform/Workspace.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tunewright {
struct DetectionEnvironment;
}

/// Which track Mixxx plays: the main window's title ("Artist - Title | Mixxx"),
/// read through the accessibility service, else the on-screen window list,
/// looked up in the Mixxx library for album, genre, BPM and key; only when no
/// title can be read, the newest set-log entry whose play time covers now.
/// Stateless; every failure is NowPlayingError::noActiveSession. Every track
/// has source "Mixxx" and detection "Mixxx current-track metadata".
namespace tunewright::MixxxDetector {

inline constexpr std::string_view titleSuffix = " | Mixxx";

NowPlayingTrack current(const DetectionEnvironment& environment);

/// The first running application with bundle identifier "org.mixxx.mixxx" or
/// the display name "mixxx" (trimmed, any case, a trailing ".app" dropped).
std::optional<RunningApplication> mixxxApplication(const DetectionEnvironment& environment);

/// A trimmed window title of the Mixxx process that ends in the suffix with
/// text before it, or none.
std::optional<std::string> accessibilityWindowTitle(const DetectionEnvironment& environment);
std::optional<std::string> cgWindowTitle(const DetectionEnvironment& environment);

/// The library row for "Artist - Title" (every database in order), else the
/// split text; throws noActiveSession when neither gives a track.
NowPlayingTrack track(const DetectionEnvironment& environment, const std::string& display);
NowPlayingTrack readLibrary(const std::filesystem::path& path, const std::string& display);

/// Artist and title around the first " - ", both trimmed and non-empty.
std::optional<std::pair<std::string, std::string>> splitDisplay(const std::string& display);

/// The existing library files of the three places Mixxx keeps them, in order.
std::vector<std::filesystem::path> libraryDatabasePaths(const DetectionEnvironment& environment);

NowPlayingTrack currentFromSetlog(const DetectionEnvironment& environment);

/// A set-log time stamp: "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'"
/// or "yyyy-MM-dd'T'HH:mm:ss'Z'", strictly. Read as UTC: Mixxx writes
/// SQLite's CURRENT_TIMESTAMP, which is UTC.
std::optional<std::chrono::system_clock::time_point> parseMixxxTimestamp(std::string_view text);

} // namespace tunewright::MixxxDetector
