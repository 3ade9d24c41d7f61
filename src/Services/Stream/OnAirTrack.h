#pragma once

#include "Models/Json.h"
#include "Models/Models.h"

#include <chrono>
#include <optional>
#include <string>

namespace tunewright {

using WallClock = std::chrono::system_clock;

/// The track on air as a stream's outputs show it: the detected record with
/// its key in Camelot notation, and since when it is on air.
struct OnAirTrack {
  NowPlayingTrack track; ///< `key` already in Camelot notation
  WallClock::time_point since;
};

/// `track` with its key converted to Camelot notation.
OnAirTrack onAir(const NowPlayingTrack& track, WallClock::time_point since);

namespace json {
/// title, artist, album, genre, bpm (0 when unknown or not finite), key, source, detection, since.
Value toJson(const OnAirTrack& track);
/// {"track": {...}} or {"track": null}.
std::string nowPlaying(const std::optional<OnAirTrack>& track);
} // namespace json

/// "2026-12-18T21:03:05Z".
std::string utcTimestamp(WallClock::time_point time);

} // namespace tunewright
