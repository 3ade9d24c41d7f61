#pragma once

#include "Services/Fingerprint/TrackIdentifier.h"

#include <optional>
#include <string>

namespace tunewright {

/// What the ear holds on air between its recordings.
struct EarState {
  std::optional<Identification> onAir;
  std::string candidate; ///< the file the last recordings named, not yet on air
  int agreeing = 0;      ///< how many recordings in a row named the candidate
  int misses = 0;        ///< recordings in a row that named nothing
};

/// One doubtful recording neither starts nor ends a track: a track comes on air
/// when two recordings in a row name it, or one names it surely; it leaves
/// after two recordings in a row that name nothing (silence, or music not in
/// the index). A recording that names the track on air keeps it. Pure.
namespace EarSmoothing {

/// A single recording this sure starts a track by itself.
inline constexpr double sureConfidence = 0.8;
inline constexpr int missesToStop = 2;

void step(EarState& state, const std::optional<Identification>& heard);

} // namespace EarSmoothing
} // namespace tunewright
