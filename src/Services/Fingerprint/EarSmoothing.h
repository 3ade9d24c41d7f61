#pragma once

#include "Services/Fingerprint/TrackIdentifier.h"

#include <optional>

namespace tunewright {

/// One look-up of what the room heard (a ListeningWindow's hop).
struct EarQuery {
  std::optional<Identification> named;
  bool silent = false; ///< the room was silent
  double startsAt = 0; ///< the query's first sample, seconds since the recording began
  bool full = true;    ///< as long as a whole window
};

/// What the ear holds on air between its queries.
struct EarState {
  std::optional<Identification> onAir;
  std::optional<Identification> candidate; ///< what the last query named, not yet on air
  double candidateStartsAt = 0;
  int misses = 0;   ///< queries in a row that did not name the track on air
  int silences = 0; ///< queries in a row of a silent room
};

/// One doubtful query neither starts nor ends a track: a track comes on air
/// when two queries in a row name it at offsets that follow each other (the
/// second as much further into the track as the room's time moved on, at the
/// speed heard), or one query names it surely (a shorter window more surely
/// than a whole one); it leaves after two
/// silent hops in a row, or when nothing names it for `missesToStop` queries
/// (music not in the index). A query that names the track on air keeps it.
/// Pure.
namespace EarSmoothing {

/// A single whole window this sure starts a track by itself...
inline constexpr double sureConfidence = 0.8;
/// ...and a shorter one this sure.
inline constexpr double sureShortConfidence = 0.9;
inline constexpr int silencesToStop = 2;
inline constexpr int missesToStop = 6;
/// How far two queries' offsets may stray from following each other.
inline constexpr double offsetSlackSeconds = 1.0;

void step(EarState& state, const EarQuery& query);

} // namespace EarSmoothing
} // namespace tunewright
