#pragma once

#include "Models/TunewrightError.h"
#include "Services/Stream/OnAirTrack.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace tunewright {

/// One track of a set list. Times are Unix seconds.
struct Play {
  int64_t id = 0;
  int64_t night = 0; ///< the start of the night's first track
  int64_t started = 0;
  std::optional<int64_t> ended; ///< none while on air, or when the program ended first
  NowPlayingTrack track;        ///< key in Camelot notation

  bool operator==(const Play&) const = default;
};

/// One night: the tracks that followed each other with gaps under two hours.
struct Night {
  int64_t started = 0;
  std::vector<Play> plays;
};

/// A file at the set list's path that is no set list: not SQLite, damaged, a
/// folder, or another program's database. Waiting does not mend it.
struct SetListUnreadable : TunewrightError {
  using TunewrightError::TunewrightError;
};

/// The set lists in a SQLite file of this program's own
/// ($XDG_DATA_HOME/Tunewright/setlist.sqlite): write-ahead log, one
/// transaction per change, parameters always bound. Throws TunewrightError
/// carrying SQLite's message. Use from one thread.
class SetListStore {
public:
  /// A night ends after this long without a track.
  static constexpr int64_t nightGap = 2 * 60 * 60;

  /// Opens (creating it and its folder, mode 0700, when missing) the file.
  /// Throws SetListUnreadable for a file that is no set list, TunewrightError
  /// for what may pass (a full disk, a read-only folder, a lock).
  explicit SetListStore(const std::filesystem::path& file);

  /// Opens the file; one that is no set list is first kept aside as
  /// "setlist.sqlite.unreadable-YYYYmmdd-HHMMSS" (with its log) and a new one
  /// started, `told` then saying so. Throws what may pass.
  static std::shared_ptr<SetListStore> openKeepingAsideUnreadable(const std::filesystem::path& file, std::string& told);
  ~SetListStore();
  SetListStore(const SetListStore&) = delete;
  SetListStore& operator=(const SetListStore&) = delete;

  /// $XDG_DATA_HOME/Tunewright/setlist.sqlite, else ~/.local/share/...;
  /// throws TunewrightError when neither names a folder.
  static std::filesystem::path defaultPath();

  /// Adds a track that started at `started`; it belongs to the last night
  /// unless that night's last track ended (or, not known, started) more than
  /// two hours before. Returns the new row's id. `ended` for a track that
  /// already left the air (one written late).
  int64_t record(const NowPlayingTrack& track, int64_t started, std::optional<int64_t> ended = std::nullopt);
  void markEnded(int64_t id, int64_t ended);
  /// The row's tempo and key (Camelot), found after it was written.
  void setTempoAndKey(int64_t id, double bpm, const std::string& key);

  /// Every night, oldest first, with its tracks in order.
  std::vector<Night> nights();
  /// The newest night, or none; reads that night's tracks only.
  std::optional<Night> lastNight();
  /// The nights whose first track started on `localDate` ("2026-12-18", local
  /// time); reads those nights' tracks only. None for a text that is no date.
  std::vector<Night> nightsOn(const std::string& localDate);
  /// The last night if a track of it started or ended within two hours of `now`.
  std::optional<Night> tonight(int64_t now);
  /// The tracks that started at or after `since`, in order.
  std::vector<Play> playedSince(int64_t since);

private:
  /// Binds ?1 and ?2, as far as the statement has them.
  std::vector<Play> query(const char* sql, int64_t parameter = 0, int64_t second = 0);

  sqlite3* db_ = nullptr;
};

/// "2026-12-18" in local time.
std::string localDate(int64_t unixSeconds);
/// "22:03" in local time.
std::string localClock(int64_t unixSeconds);

} // namespace tunewright
