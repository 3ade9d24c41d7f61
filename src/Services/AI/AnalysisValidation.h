#pragma once

#include "Models/Models.h"

#include <cstdint>

namespace tunewright {

/// Checks and normalises a decoded answer. With no playback detected it
/// returns the evidence alone (empty current track, no recommendations).
/// Otherwise it requires evidence and a current song and artist (tested on
/// trimmed copies) and keeps the recommendations that have a song and an
/// artist, in their order, at most `expected` of them: a model that answers
/// with fewer than asked still answers. Every kept key is rewritten in Camelot
/// notation and every score bounded to 0...100; everything else is kept as
/// received. Raises TunewrightError (code 1) with the user-readable reason,
/// also when no recommendation is left ("AI returned 0 recommendations;
/// expected N", or the first one's fault when all had one). Pure otherwise.
Analysis validateAnalysis(Analysis analysis, int64_t expected);

} // namespace tunewright
