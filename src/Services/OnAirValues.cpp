/*
 * Judges whether a track's tempo and key are known and fills them in from elsewhere. One test runs
 * through it: a tempo must be finite and above zero, a key must not be blank once trimmed.
 * wanted() combines it with the mode, inLibrary() looks for a copy that passes it for either
 * value, and take() writes found values into the track.
 */
#include "Services/OnAirValues.h"

#include "Models/Text.h"

#include <cmath>
#include <string>

namespace tunewright::onAirValues {
namespace {

bool knownBpm(double bpm) { return std::isfinite(bpm) && bpm > 0; }

bool knowsValues(const std::optional<LibraryTrack>& found) {
  return found && (knownBpm(found->bpm) || !text::trimmed(found->key).empty());
}

} // namespace

bool incomplete(const NowPlayingTrack& track) { return !knownBpm(track.bpm) || text::trimmed(track.key).empty(); }

bool wanted(std::string_view mode, const NowPlayingTrack& track) {
  if (mode == "always") return true;
  return mode == "auto" && incomplete(track);
}

// Tempo and key are judged apart. For a track with 0 BPM and key 8A, taking 128 and " 9A " without
// `replace` sets only the tempo; with it the key becomes 9A too.
bool take(NowPlayingTrack& track, double bpm, std::string_view key, bool replace) {
  bool changed = false;
  if (knownBpm(bpm) && (replace || !knownBpm(track.bpm))) {
    if (bpm != track.bpm) {
      track.bpm = bpm;
      changed = true;
    }
  }
  const std::string found = text::trimmed(key);
  if (!found.empty() && (replace || text::trimmed(track.key).empty()) && found != track.key) {
    track.key = found;
    changed = true;
  }
  return changed;
}

std::optional<LibraryTrack> inLibrary(const LibraryIndex& library, const NowPlayingTrack& track) {
  // A copy at the file that knows neither value does not end the search: artist and title are
  // tried next.
  if (!track.location.empty())
    if (auto atFile = library.findAt(track.location); knowsValues(atFile)) return atFile;
  auto named = library.find(track.artist, track.title);
  return knowsValues(named) ? named : std::nullopt;
}

} // namespace tunewright::onAirValues
