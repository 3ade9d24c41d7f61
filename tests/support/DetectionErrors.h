#pragma once

#include "Services/NowPlaying/NowPlayingError.h"

#include <functional>

namespace tunewright::testing {

/// Whether `read` ends with the "nothing is playing" error (and not with
/// another case, another error or a result).
inline bool raisesNoActiveSession(const std::function<void()>& read) {
  try {
    read();
  } catch (const NowPlayingError& error) {
    return error.kind() == NowPlayingError::Kind::noActiveSession;
  }
  return false;
}

} // namespace tunewright::testing
