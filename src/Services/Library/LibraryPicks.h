#pragma once

#include "Models/Models.h"
#include "Services/Library/LibraryIndex.h"

#include <cstdint>
#include <string>
#include <vector>

/// Recommendations made from the DJ's library, and the library's mark on
/// recommendations made elsewhere.
namespace tunewright::LibraryPicks {

/// The track's file, tempo, key and rating as a recommendation carries them.
LibraryMatch match(const LibraryTrack& track);

/// A candidate as a recommendation: its tags, a score and a short reason.
Recommendation recommendation(const Candidate& candidate, double bpmTolerance);

/// 0 to 100, never rising down the ranking: the key fit sets the band (same
/// key 80 to 100, one step 60 to 79, relative 40 to 59, unknown key up to 70),
/// the tempo difference against the tolerance its place in the band.
int64_t compatibilityScore(const Candidate& candidate, double bpmTolerance);

/// "Same key, +2 BPM", "Relative major (8B), same tempo, rated 4/5".
std::string explanation(const Candidate& candidate);

/// Sets every recommendation's `library` to its copy in `index` (unset when
/// it has none, or when there is no index).
void mark(std::vector<Recommendation>& recommendations, const LibraryIndex* index);

} // namespace tunewright::LibraryPicks
