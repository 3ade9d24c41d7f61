/*
 * Holds a track back until it has been on air for the minimum time. Going on air starts a timer,
 * the timer stores the row, and leaving the air either cancels the timer, so nothing is stored, or
 * marks the row's end. The row id is set only by a successful write, so a track that was too short
 * or failed to store gets no end.
 */
#include "Services/SetList/SetListRecorder.h"

#include "Platform/SystemLog.h"

#include <utility>

namespace tunewright {

SetListRecorder::SetListRecorder(std::shared_ptr<SetListStore> store, MainQueue& queue,
                                 std::function<WallClock::time_point()> clock)
    : store_(std::move(store)), queue_(queue), clock_(std::move(clock)) {}

SetListRecorder::~SetListRecorder() {
  if (timer_) queue_.cancel(*timer_);
}

int64_t SetListRecorder::nowSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
}

void SetListRecorder::trackOnAir(const NowPlayingTrack& track) {
  endCurrent();
  current_ = track;
  // Taken now, not when the timer fires: a track on air at 100 is stored at about 130 with start
  // 100.
  currentStarted_ = nowSeconds();
  timer_ = queue_.postAfter(minimumAirTime, [this] {
    timer_.reset();
    writeCurrent();
  });
}

void SetListRecorder::trackOffAir() { endCurrent(); }

void SetListRecorder::endCurrent() {
  if (timer_) queue_.cancel(*timer_);
  timer_.reset();
  if (currentId_ && store_) {
    try {
      store_->markEnded(*currentId_, nowSeconds());
    } catch (const std::exception& error) {
      note(error);
    }
  }
  current_.reset();
  currentId_.reset();
}

void SetListRecorder::writeCurrent() {
  if (!current_ || !store_) return;
  try {
    currentId_ = store_->record(*current_, currentStarted_);
    // After a successful write, a repeat of the earlier failure is logged again.
    lastFailure_.clear();
  } catch (const std::exception& error) {
    note(error);
  }
}

std::optional<Night> SetListRecorder::tonight() {
  if (!store_) return std::nullopt;
  return store_->tonight(nowSeconds());
}

void SetListRecorder::note(const std::exception& error) {
  const std::string message = error.what();
  if (message == lastFailure_) return;
  lastFailure_ = message;
  SystemLog::line("Tunewright: " + message);
}

} // namespace tunewright
