#pragma once

#include "Models/Models.h"
#include "Platform/Workspace.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tunewright {
struct DetectionEnvironment;
}

/// Which track Mixxx plays: the main window's title ("Artist - Title | Mixxx",
/// or "Title | Mixxx" for a track without artist), read through the
/// accessibility service and the window list, looked up in the Mixxx library
/// for album, genre, BPM and key. A title without a track ("Mixxx": no deck
/// audible) means nothing is on air. Only when no Mixxx title can be read at
/// all, the newest set-log entry of the running Mixxx whose play time covers
/// now. Stateless; every failure is NowPlayingError::noActiveSession. Every
/// track has source "Mixxx" and detection "Mixxx current-track metadata".
namespace tunewright::MixxxDetector {

inline constexpr std::string_view titleSuffix = " | Mixxx";

/// The library's answer for the last title, asked again only when the title
/// or one of the library files (or its write-ahead log) changed: the lookup
/// scans the whole library, and a title stays for minutes while passes come
/// every 1.5 s. Any thread may call it.
class TitleLookups {
public:
  /// track(environment, display), or the answer it gave last time.
  NowPlayingTrack track(const DetectionEnvironment& environment, const std::string& display);

private:
  struct Stamp {
    std::filesystem::path path;
    std::filesystem::file_time_type modified;
    uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };
  static std::vector<Stamp> stamps(const DetectionEnvironment& environment);

  std::mutex lock_;                       ///< guards what follows; held through a lookup
  std::string display_;                   // guarded by lock_
  std::vector<Stamp> files_;              // guarded by lock_
  std::optional<NowPlayingTrack> answer_; // guarded by lock_
};

/// What Mixxx plays; `lookups`, when given, spares the library lookup of a
/// title that has not changed.
NowPlayingTrack current(const DetectionEnvironment& environment, TitleLookups* lookups = nullptr);

/// The first running application with bundle identifier "org.mixxx.mixxx" or
/// the display name "mixxx" (trimmed, any case, a trailing ".app" dropped).
std::optional<RunningApplication> mixxxApplication(const DetectionEnvironment& environment);

/// Every non-empty title (trimmed) of the Mixxx process's windows: the
/// accessibility service's windows first, then the window list's.
std::vector<std::string> windowTitles(const DetectionEnvironment& environment);

/// The library row for "Artist - Title", or for "Title" of a row without
/// artist (every database in order), else the split text, else the text as a
/// title without artist; throws noActiveSession only for an empty text.
NowPlayingTrack track(const DetectionEnvironment& environment, const std::string& display);
NowPlayingTrack readLibrary(const std::filesystem::path& path, const std::string& display);

/// Artist and title around the first " - ", both trimmed and non-empty.
std::optional<std::pair<std::string, std::string>> splitDisplay(const std::string& display);

/// The existing library files of the three places Mixxx keeps them, in order.
std::vector<std::filesystem::path> libraryDatabasePaths(const DetectionEnvironment& environment);

/// The newest set-log entry, if it was logged after the running Mixxx
/// started and its play time covers now; noActiveSession otherwise (also when
/// Mixxx's start time cannot be read).
NowPlayingTrack currentFromSetlog(const DetectionEnvironment& environment);

/// When the earliest running Mixxx process started (the "mixxx" processes and
/// the desktop's Mixxx application), or none.
std::optional<std::chrono::system_clock::time_point> startTime(const DetectionEnvironment& environment);

/// A set-log time stamp: "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'"
/// or "yyyy-MM-dd'T'HH:mm:ss'Z'", strictly. Read as UTC: Mixxx writes
/// SQLite's CURRENT_TIMESTAMP, which is UTC.
std::optional<std::chrono::system_clock::time_point> parseMixxxTimestamp(std::string_view text);

} // namespace tunewright::MixxxDetector
