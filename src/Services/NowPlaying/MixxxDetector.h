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
/// or "Title | Mixxx" for a track without artist; in the form that lists
/// every audible deck, "Mixxx | Artist 1 - Track 1 | Artist 2 - Track 2", the
/// first), read through the accessibility service and the window list, looked
/// up in the Mixxx library for album, genre, BPM and key. A title without a
/// track ("Mixxx": no deck audible) means Mixxx is paused. Only when no Mixxx
/// title can be read at all, the newest set-log entry of the running Mixxx
/// whose play time covers now, if no title read since contradicts it. Every
/// other case is none: nothing on air. Every track has source "Mixxx" and
/// detection "Mixxx current-track metadata".
namespace tunewright::MixxxDetector {

inline constexpr std::string_view titleSuffix = " | Mixxx";
inline constexpr std::string_view titlePrefix = "Mixxx | ";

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

/// What the reader keeps of Mixxx's titles from one pass to the next: when
/// one was last read, and whether it named a track. While Mixxx quits, its
/// windows go before its process: the set log then must not bring back a
/// track that a title already stopped. Thread-safe.
class TitleMemory {
public:
  using TimePoint = std::chrono::system_clock::time_point;
  void noteTitle(TimePoint at, bool namedTrack);
  struct Seen {
    std::optional<TimePoint> at; ///< the last title's reading; none before the first
    bool namedTrack = false;
  };
  Seen last() const;

private:
  mutable std::mutex lock_;
  Seen last_;
};

/// What Mixxx plays; none when Mixxx is not running or nothing is on air.
/// `lookups`, when given, spares the library lookup of a title that has not
/// changed. A title that names no track throws playbackPaused("Mixxx"). With
/// no title, the set log speaks only for an entry newer than the last title
/// `memory` saw in this Mixxx's run, and not at all when that title named no
/// track; without a memory, as though no title had been read before.
std::optional<NowPlayingTrack> current(const DetectionEnvironment& environment, TitleLookups* lookups = nullptr,
                                       TitleMemory* memory = nullptr);

/// The track text of a Mixxx window title (trimmed), or none when the title
/// names no track.
std::optional<std::string> displayOf(std::string_view title);

/// The first running application with the id "org.mixxx.mixxx" (any case: macOS's and Flathub's) or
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

/// Every place Mixxx keeps its library file under `home`, in the order they
/// are tried: the reader's table of each platform's places (macOS's sandbox
/// and application-support folders; on Linux ~/.mixxx and the home of Mixxx
/// from Flathub, ~/.var/app/org.mixxx.Mixxx/.mixxx).
std::vector<std::filesystem::path> libraryPlaces(const std::filesystem::path& home);

/// The existing library files of `libraryPlaces`, in order.
std::vector<std::filesystem::path> libraryDatabasePaths(const DetectionEnvironment& environment);

/// The newest set-log entry, if it was logged after the running Mixxx
/// started (and after `after`, when given) and its play time covers now;
/// none otherwise (also when Mixxx's start time cannot be read).
std::optional<NowPlayingTrack>
currentFromSetlog(const DetectionEnvironment& environment,
                  std::optional<std::chrono::system_clock::time_point> after = std::nullopt);

/// When the earliest running Mixxx process started (the "mixxx" processes and
/// the desktop's Mixxx application), or none.
std::optional<std::chrono::system_clock::time_point> startTime(const DetectionEnvironment& environment);

} // namespace tunewright::MixxxDetector
