#pragma once

#include "Platform/MediaSession.h"

#include <chrono>
#include <optional>
#include <vector>

namespace tunewright::testing {

/// A media session that reports what a test sets (none: nothing reported or
/// no answer in time) and records the bound of every question.
class FakeMediaSession : public MediaSession {
public:
  std::optional<MediaSessionState> state;
  std::vector<std::chrono::milliseconds> bounds;

  std::optional<MediaSessionState> nowPlaying(std::chrono::milliseconds bound) override {
    bounds.push_back(bound);
    return state;
  }
};

} // namespace tunewright::testing
