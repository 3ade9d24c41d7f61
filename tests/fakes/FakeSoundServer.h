#pragma once

#include "Platform/SoundServer.h"

#include <atomic>

namespace tunewright::testing {

/// A sound server that answers as the test says, counting how often it was asked.
class FakeSoundServer final : public SoundServer {
public:
  bool answers(std::chrono::milliseconds) const override {
    ++asked;
    return answering;
  }

  std::atomic<bool> answering{true};
  mutable std::atomic<int> asked{0};
};

} // namespace tunewright::testing
