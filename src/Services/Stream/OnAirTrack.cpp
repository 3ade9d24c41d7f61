/*
 * Builds the on-air record from a detected track and turns it into JSON; the key is converted
 * once, when the record is made, so the JSON code passes it on unchanged.
 */
#include "Services/Stream/OnAirTrack.h"

#include "Services/Audio/CamelotKey.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace tunewright {

OnAirTrack onAir(const NowPlayingTrack& track, WallClock::time_point since) {
  OnAirTrack result{track, since};
  result.track.key = CamelotKey::toCamelot(track.key);
  return result;
}

std::string utcTimestamp(WallClock::time_point time) {
  // Rounds down to whole seconds, so 21:03:05.9 is written as 21:03:05; gmtime_r then gives the
  // UTC fields that the "Z" promises.
  const std::time_t seconds = WallClock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

namespace json {

// JSON has no form for NaN or infinity, so such a tempo is written as 0.
Value toJson(const OnAirTrack& onAirTrack) {
  const NowPlayingTrack& t = onAirTrack.track;
  return {{"title", t.title},
          {"artist", t.artist},
          {"album", t.album},
          {"genre", t.genre},
          {"bpm", std::isfinite(t.bpm) ? t.bpm : 0.0},
          {"key", t.key},
          {"source", t.source},
          {"detection", t.detection},
          {"since", utcTimestamp(onAirTrack.since)}};
}

std::string nowPlaying(const std::optional<OnAirTrack>& track) {
  return write({{"track", track ? toJson(*track) : Value(nullptr)}});
}

} // namespace json
} // namespace tunewright
