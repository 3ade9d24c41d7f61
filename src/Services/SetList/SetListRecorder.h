#pragma once

#include "Platform/MainQueue.h"
#include "Services/SetList/SetListStore.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tunewright {

/// Writes every track that stays on air for 30 seconds into the set list, at
/// that moment (so a track on air survives the program being killed), and its
/// end when it leaves the air. A quick look at a cue never counts. Failures of
/// the file go to the log, each distinct message once. Main thread only; the
/// queue must outlive the recorder.
class SetListRecorder {
public:
  static constexpr MainQueue::Duration minimumAirTime{30'000};

  /// `store` may be null (no set list: nothing is written).
  SetListRecorder(std::shared_ptr<SetListStore> store, MainQueue& queue, std::function<WallClock::time_point()> clock);
  ~SetListRecorder();
  SetListRecorder(const SetListRecorder&) = delete;
  SetListRecorder& operator=(const SetListRecorder&) = delete;

  /// A new track went on air now; the previous one, if any, ended now.
  void trackOnAir(const NowPlayingTrack& track);
  void trackOffAir();

  /// Tonight's list, or none when nothing was played in the last two hours
  /// (or the file cannot be read; the message is then thrown).
  std::optional<Night> tonight();

private:
  void endCurrent();
  void writeCurrent();
  void note(const std::exception& error);
  int64_t nowSeconds() const;

  std::shared_ptr<SetListStore> store_;
  MainQueue& queue_;
  std::function<WallClock::time_point()> clock_;
  std::optional<NowPlayingTrack> current_;
  int64_t currentStarted_ = 0;
  std::optional<int64_t> currentId_;
  std::optional<MainQueue::TimerId> timer_;
  std::string lastFailure_;
};

} // namespace tunewright
