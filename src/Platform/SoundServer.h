#pragma once

#include "Platform/Cancellation.h"

#include <chrono>

namespace tunewright {

/// The desktop's sound server, through which recordings of what plays go.
class SoundServer {
public:
  virtual ~SoundServer() = default;

  /// Whether it answers now, asked afresh each call: blocks for at most
  /// `limit` (a server that takes longer does not answer) and returns false
  /// at once when `stop` is cancelled; never throws. Thread-safe.
  virtual bool answers(std::chrono::milliseconds limit, CancellationToken stop) const = 0;
};

} // namespace tunewright
