#pragma once

#include "Models/Models.h"

#include <chrono>
#include <functional>
#include <vector>

namespace tunewright {

/// The tracks a set list kept elsewhere says were played since a moment;
/// the library's picks leave them out as they leave out Mixxx's history.
using PlayedTracks = std::function<std::vector<NowPlayingTrack>(std::chrono::system_clock::time_point since)>;

} // namespace tunewright
