#pragma once

#include "Models/Models.h"

#include <cstdint>

namespace tunewright {

/// Checks and normalises a decoded answer. With no playback detected it
/// returns the evidence alone (empty current track, no recommendations).
/// Otherwise it requires evidence, a current song and artist, and exactly
/// `expected` recommendations each with a song and artist (tested on trimmed
/// copies), rewrites every key in Camelot notation and bounds compatibility
/// scores to 0...100; everything else is kept as received. Raises
/// TunewrightError (code 1) with the user-readable reason. Pure otherwise.
Analysis validateAnalysis(Analysis analysis, int64_t expected);

} // namespace tunewright
