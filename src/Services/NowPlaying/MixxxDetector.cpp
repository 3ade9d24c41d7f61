/*
 * Finds what Mixxx plays, from its window titles first and its set log second. The first title
 * that names a track is looked up in the library databases, directly or through the TitleLookups
 * cache, and its own text serves when no database answers. Titles that name no track end in
 * playbackPaused. With no title readable, the newest set-log entry is weighed against the clock,
 * the start of the Mixxx process and what TitleMemory kept. Cache and memory belong to the caller
 * and are useful only if they outlive a pass.
 */
#include "Services/NowPlaying/MixxxDetector.h"

#include "Models/MixxxTimestamp.h"
#include "Models/Text.h"
#include "Platform/Accessibility.h"
#include "Platform/WindowList.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/SQLiteReader.h"
#include "Services/NowPlaying/TextScan.h"

namespace tunewright::MixxxDetector {
namespace {

constexpr const char* detectionLabel = "Mixxx current-track metadata";

// Columns are taken by position, so both queries that feed this must start with artist, title,
// album, genre, BPM and key in that order. A BPM text that does not parse becomes 0.
NowPlayingTrack trackFromRow(const std::vector<std::string>& row) {
  NowPlayingTrack track;
  track.artist = row[0];
  track.title = row[1];
  track.album = row[2];
  track.genre = row[3];
  track.bpm = scan::parseDouble(row[4]).value_or(0);
  track.key = row[5];
  track.source = "Mixxx";
  track.detection = detectionLabel;
  return track;
}

} // namespace

NowPlayingTrack TitleLookups::track(const DetectionEnvironment& environment, const std::string& display) {
  // The stamps are taken before the lookup: a library written to while it is being read then
  // differs from the stored stamps, and the next call reads it again. Taken afterwards, they would
  // tie an old answer to the new file state.
  std::vector<Stamp> files = stamps(environment);
  const std::lock_guard hold(lock_);
  if (answer_ && display == display_ && files == files_) return *answer_;
  // Cleared before the lookup, so that if it throws no answer is left behind and the next call
  // asks the library again.
  answer_.reset();
  NowPlayingTrack found = MixxxDetector::track(environment, display);
  display_ = display;
  files_ = std::move(files);
  answer_ = found;
  return found;
}

std::vector<TitleLookups::Stamp> TitleLookups::stamps(const DetectionEnvironment& environment) {
  std::vector<Stamp> files;
  for (const auto& path : libraryDatabasePaths(environment)) {
    // In write-ahead mode SQLite puts new commits in the "-wal" file first, so the main file alone
    // can look unchanged after an edit. A file that is missing or cannot be examined gets no
    // stamp; its coming or going changes the list and so also forces a new lookup.
    for (auto file : {path, std::filesystem::path(path.string() + "-wal")}) {
      std::error_code failed;
      Stamp stamp{file, std::filesystem::last_write_time(file, failed), 0};
      if (!failed) stamp.size = std::filesystem::file_size(file, failed);
      if (!failed) files.push_back(std::move(stamp));
    }
  }
  return files;
}

void TitleMemory::noteTitle(TimePoint at, bool namedTrack) {
  std::lock_guard guard(lock_);
  last_ = {at, namedTrack};
}

TitleMemory::Seen TitleMemory::last() const {
  std::lock_guard guard(lock_);
  return last_;
}

std::optional<NowPlayingTrack> current(const DetectionEnvironment& environment, TitleLookups* lookups,
                                       TitleMemory* memory) {
  TitleMemory fresh;
  if (!memory) memory = &fresh;
  if (!environment.isRunning({"mixxx", "Mixxx"}) && !mixxxApplication(environment)) return std::nullopt;
  const auto now = environment.now ? environment.now() : std::chrono::system_clock::now();
  const std::vector<std::string> titles = windowTitles(environment);
  // All titles are tried before a pause is concluded, since another Mixxx window may carry a title
  // without a track while the main one names it.
  for (const auto& title : titles) {
    if (auto display = displayOf(title)) {
      memory->noteTitle(now, true);
      return lookups ? lookups->track(environment, *display) : track(environment, *display);
    }
  }
  // Mixxx's title names a track only while a deck is audible: a title without
  // one means nothing is on air, whatever the set log says.
  if (!titles.empty()) {
    memory->noteTitle(now, false);
    throw NowPlayingError::playbackPaused("Mixxx");
  }
  const TitleMemory::Seen seen = memory->last();
  if (!seen.at) return currentFromSetlog(environment);
  // A title of an earlier Mixxx run says nothing about this one.
  const auto started = startTime(environment);
  if (started && *seen.at < *started) return currentFromSetlog(environment);
  if (!seen.namedTrack) return std::nullopt;
  // The time of the last title becomes the lower limit: after a title read at 12:00:10, an entry
  // logged at 12:00:05 is refused and one logged at 12:00:20 may still count.
  return currentFromSetlog(environment, seen.at);
}

std::optional<std::string> displayOf(std::string_view title) {
  const std::string trimmed = text::trimmed(title);
  std::string display;
  // A bare "Mixxx" matches neither form, because both markers include the " | " separator, and so
  // gives none. "Mixxx | A - B | C - D" fails the suffix test, loses its prefix and is cut at the
  // next separator, leaving "A - B"; with a single deck find returns npos and the whole rest is
  // kept.
  if (text::endsWith(trimmed, titleSuffix)) {
    display = text::trimmed(std::string_view(trimmed).substr(0, trimmed.size() - titleSuffix.size()));
  } else if (text::startsWith(trimmed, titlePrefix)) {
    // Every audible deck, loudest first: the first is on air.
    std::string_view decks = std::string_view(trimmed).substr(titlePrefix.size());
    display = text::trimmed(decks.substr(0, decks.find(" | ")));
  }
  if (display.empty()) return std::nullopt;
  return display;
}

std::optional<RunningApplication> mixxxApplication(const DetectionEnvironment& environment) {
  if (!environment.workspace) return std::nullopt;
  for (const auto& app : environment.workspace->runningApplications()) {
    // Flathub names its Mixxx org.mixxx.Mixxx.
    if (text::lowercased(app.id) == "org.mixxx.mixxx") return app;
    std::string name = text::lowercased(text::trimmed(app.name));
    if (text::endsWith(name, ".app")) name.erase(name.size() - 4);
    if (name == "mixxx") return app;
  }
  return std::nullopt;
}

// A window known to both services is listed twice. That does not change the outcome of current,
// which takes the first title naming a track and otherwise asks only whether the list is empty.
std::vector<std::string> windowTitles(const DetectionEnvironment& environment) {
  std::vector<std::string> titles;
  auto app = mixxxApplication(environment);
  if (!app) return titles;
  auto add = [&titles](std::string_view candidate) {
    std::string title = text::trimmed(candidate);
    if (!title.empty()) titles.push_back(std::move(title));
  };
  if (environment.accessibility) {
    auto application = environment.accessibility->application(app->processIdentifier);
    auto windows = application ? application->windows() : AccessRead<std::vector<ElementRef>>{};
    for (const auto& window : windows.value) {
      if (!window) continue;
      if (auto title = window->title(); title.answered()) add(title.value);
    }
  }
  if (environment.windowList) {
    for (const auto& window : environment.windowList->onScreenWindows()) {
      if (window.ownerPID == app->processIdentifier) add(window.name.value_or(""));
    }
  }
  return titles;
}

NowPlayingTrack track(const DetectionEnvironment& environment, const std::string& display) {
  // A database that fails with a NowPlayingError just hands over to the next one; other exceptions
  // leave the function. Once all have failed, the track is built from the title text, without
  // album, genre, BPM or key.
  for (const auto& path : libraryDatabasePaths(environment)) {
    try {
      return readLibrary(path, display);
    } catch (const NowPlayingError&) {
    }
  }
  if (text::trimmed(display).empty()) throw NowPlayingError::noActiveSession();
  NowPlayingTrack track;
  // Mixxx shows a track without an artist by its title alone.
  if (auto pair = splitDisplay(display)) {
    track.artist = pair->first;
    track.title = pair->second;
  } else {
    track.title = text::trimmed(display);
  }
  track.source = "Mixxx";
  track.detection = detectionLabel;
  return track;
}

// The comparison rebuilds the title's text from trimmed columns, so it is exact and
// case-sensitive; rows with an empty artist may also match by title alone. Of several matching
// rows the one with the highest id is used, and rows marked deleted are left out.
NowPlayingTrack readLibrary(const std::filesystem::path& path, const std::string& display) {
  // The window title reaches SQL only as a bound parameter.
  static constexpr std::string_view query =
      "SELECT artist, title, album, genre, CAST(COALESCE(bpm, 0) AS TEXT), key\n"
      "FROM library\n"
      "WHERE (trim(COALESCE(artist, '')) || ' - ' || trim(COALESCE(title, '')) = ?1\n"
      "       OR (trim(COALESCE(artist, '')) = '' AND trim(COALESCE(title, '')) = ?1))\n"
      "  AND COALESCE(mixxx_deleted, 0) = 0\n"
      "ORDER BY id DESC LIMIT 1";
  auto row = SQLiteReader::readTextRow(path, query, 6, {display});
  if (row[1].empty()) throw NowPlayingError::noActiveSession();
  return trackFromRow(row);
}

std::optional<std::pair<std::string, std::string>> splitDisplay(const std::string& display) {
  // The first separator decides: "A - B - C" becomes artist "A" and title "B - C". The 3 skipped
  // below is the length of " - ".
  auto at = display.find(" - ");
  if (at == std::string::npos) return std::nullopt;
  std::string artist = text::trimmed(std::string_view(display).substr(0, at));
  std::string title = text::trimmed(std::string_view(display).substr(at + 3));
  if (artist.empty() || title.empty()) return std::nullopt;
  return std::pair{artist, title};
}

std::vector<std::filesystem::path> libraryPlaces(const std::filesystem::path& home) {
  // Under the home folder, per platform Mixxx runs on; a home holds one
  // platform's, so all are tried.
  static constexpr const char* macPlaces[] = {
      "Library/Containers/org.mixxx.mixxx/Data/Library/Application Support/Mixxx/mixxxdb.sqlite",
      "Library/Application Support/Mixxx/mixxxdb.sqlite",
  };
  static constexpr const char* linuxPlaces[] = {
      ".mixxx/mixxxdb.sqlite",
      // Mixxx from Flathub keeps its settings and library in its sandbox's home.
      ".var/app/org.mixxx.Mixxx/.mixxx/mixxxdb.sqlite",
  };
  std::vector<std::filesystem::path> places;
  for (const char* path : macPlaces) places.push_back(home / path);
  for (const char* path : linuxPlaces) places.push_back(home / path);
  return places;
}

std::vector<std::filesystem::path> libraryDatabasePaths(const DetectionEnvironment& environment) {
  std::vector<std::filesystem::path> paths;
  for (auto& place : libraryPlaces(environment.home)) {
    // The error_code overload keeps an unreadable folder from throwing; such a place counts as
    // absent.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(place, ignored)) paths.push_back(std::move(place));
  }
  return paths;
}

std::optional<NowPlayingTrack> currentFromSetlog(const DetectionEnvironment& environment,
                                                 std::optional<std::chrono::system_clock::time_point> after) {
  static const std::string query =
      std::string("SELECT l.artist, l.title, l.album, l.genre, CAST(COALESCE(l.bpm, 0) AS TEXT), l.key,\n"
                  "       pt.pl_datetime_added, CAST(COALESCE(l.duration, 0) AS TEXT)\n"
                  "FROM PlaylistTracks pt\n"
                  "JOIN Playlists p ON pt.playlist_id = p.id\n"
                  "JOIN library l ON pt.track_id = l.id\n"
                  "WHERE p.hidden = ") +
      std::to_string(2) +
      "\n  AND COALESCE(l.mixxx_deleted, 0) = 0\n"
      "  AND trim(COALESCE(l.artist, '')) <> ''\n"
      "  AND trim(COALESCE(l.title, '')) <> ''\n"
      "  AND pt.pl_datetime_added IS NOT NULL\n"
      "ORDER BY pt.pl_datetime_added DESC\n"
      "LIMIT 1";
  // An entry from before this Mixxx started belongs to an earlier session.
  const auto started = startTime(environment);
  if (!started) return std::nullopt;
  const auto now = environment.now ? environment.now() : std::chrono::system_clock::now();
  // Each database is judged by its newest entry alone. If that entry fails a check below, the
  // search moves to the next database, not to an older entry.
  for (const auto& path : libraryDatabasePaths(environment)) {
    std::vector<std::string> row;
    try {
      row = SQLiteReader::readTextRow(path, query, 8);
    } catch (const NowPlayingError&) {
      continue;
    }
    auto start = MixxxTimestamp::parse(row[6]);
    if (!start) continue;
    auto duration = scan::parseDouble(row[7]);
    if (!duration || *duration <= 0) continue;
    // An entry dated in the future or before this Mixxx started is refused; one logged at the very
    // moment of the start still counts.
    if (now < *start || *start < *started) continue;
    if (after && *start <= *after) continue; // a title read since then knew better
    // Compared in seconds as floating point, so no duration can overflow the clock.
    if (std::chrono::duration<double>(now - *start).count() > *duration) continue;
    if (row[0].empty() || row[1].empty()) continue;
    return trackFromRow(row);
  }
  return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> startTime(const DetectionEnvironment& environment) {
  // The same process may be listed twice, by name and as the desktop's application; taking the
  // minimum makes that harmless. Processes whose start time cannot be read are skipped.
  std::vector<int32_t> ids = environment.processIDs("mixxx");
  if (auto app = mixxxApplication(environment)) ids.push_back(app->processIdentifier);
  std::optional<std::chrono::system_clock::time_point> earliest;
  for (int32_t id : ids) {
    auto started = environment.startTime(id);
    if (started && (!earliest || *started < *earliest)) earliest = started;
  }
  return earliest;
}

} // namespace tunewright::MixxxDetector
