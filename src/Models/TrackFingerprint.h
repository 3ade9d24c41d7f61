#pragma once

#include "Models/Models.h"

#include <string>

namespace tunewright {

/// What tells two detected tracks apart: title and artist, lower-cased and
/// trimmed, joined by U+0000; empty when the title is (an empty artist is
/// allowed: Mixxx may show a title alone).
std::string trackFingerprint(const NowPlayingTrack& track);

} // namespace tunewright
