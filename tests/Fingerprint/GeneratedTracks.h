#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tunewright::testing {

/// Tracks written by make_tracks.py and rendered by fluidsynth as WAVs, made
/// once for a whole suite.
struct GeneratedTracks {
  /// `count` tracks of `seconds` from number `first`, into `folder`.
  static std::vector<std::filesystem::path> render(const std::filesystem::path& folder, int count, double seconds,
                                                   int first = 0);
};

/// `source` from `start` for `seconds`, through the ffmpeg filter `filter`, as `out`.
void excerpt(const std::filesystem::path& source, const std::filesystem::path& out, double start, double seconds,
             const std::string& filter = "anull");

} // namespace tunewright::testing
