/*
 * Records the tracks on air in the set list store, keeping what could not be written until it can
 * be. trackOnAir() starts a timer, and a track that lasts long enough is queued in `unwritten_` by
 * writeCurrent(); updates and ends join the same queue or alter the entry waiting there. flush()
 * writes the queue in order, opening the store if need be, and a failure leaves the rest for a
 * timed retry. `currentId_` is the row of the track on air once it has been written.
 */
#include "Services/SetList/SetListRecorder.h"

#include "Models/TrackFingerprint.h"
#include "Platform/SystemLog.h"

#include <utility>

namespace tunewright {

SetListRecorder::Opener SetListRecorder::usersSetList() {
  return [](std::string& told) { return SetListStore::openKeepingAsideUnreadable(SetListStore::defaultPath(), told); };
}

SetListRecorder::SetListRecorder(std::shared_ptr<SetListStore> store, MainQueue& queue,
                                 std::function<WallClock::time_point()> clock, Opener open)
    : store_(std::move(store)), queue_(queue), clock_(std::move(clock)), open_(std::move(open)) {
  // `this->` is needed because the parameter `open` hides the method.
  this->open();
}

SetListRecorder::~SetListRecorder() {
  // Both callbacks hold `this`, so neither may stay queued once the recorder is gone.
  if (timer_) queue_.cancel(*timer_);
  if (retry_) queue_.cancel(*retry_);
}

int64_t SetListRecorder::nowSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
}

void SetListRecorder::trackOnAir(const NowPlayingTrack& track) {
  // The track before must be closed first, since the lines below overwrite what describes it.
  endCurrent();
  current_ = track;
  // Taken now, not when the timer fires, so that the row does not start `minimumAirTime` late.
  currentStarted_ = nowSeconds();
  timer_ = queue_.postAfter(minimumAirTime, [this] {
    timer_.reset();
    writeCurrent();
  });
}

void SetListRecorder::trackUpdated(const NowPlayingTrack& track) {
  // Only new values for the same track are taken; an update for another one is ignored.
  if (!current_ || trackFingerprint(*current_) != trackFingerprint(track)) return;
  current_ = track;
  bool waiting = false;
  // An entry still waiting takes the values itself. If the timer has not fired there is neither an
  // entry nor a row, and writeCurrent() will use the new `current_`.
  for (Unwritten& entry : unwritten_) {
    if (!entry.current) continue;
    entry.track = track;
    waiting = true;
  }
  // Written already: the same row takes the values, never a second one.
  if (currentId_ && !waiting) {
    // The start of 0 is never read: flush() uses it only for entries without an id.
    unwritten_.push_back({track, 0, std::nullopt, currentId_, true, true});
    flush();
  }
}

void SetListRecorder::trackOffAir() { endCurrent(); }

void SetListRecorder::endCurrent() {
  // A track that ends before the timer fires has no entry and no row, so it leaves no trace in the
  // set list.
  if (timer_) queue_.cancel(*timer_);
  timer_.reset();
  const int64_t now = nowSeconds();
  bool waiting = false;
  for (Unwritten& entry : unwritten_) {
    if (!entry.current) continue;
    // Cleared so that writing this entry later does not set `currentId_` to the row of a track
    // that is over.
    entry.current = false;
    entry.ended = now;
    waiting = true;
  }
  if (currentId_ && !waiting) unwritten_.push_back({{}, 0, now, currentId_, false});
  current_.reset();
  currentId_.reset();
  flush();
}

void SetListRecorder::writeCurrent() {
  if (!current_) return;
  unwritten_.push_back({*current_, currentStarted_, std::nullopt, std::nullopt, true});
  flush();
}

// Writes what is waiting, oldest first; stops at the first failure, keeping
// the rest in order for the next try.
void SetListRecorder::open() {
  // Does nothing once there is a store. A failed attempt leaves `store_` null, and flush() tries
  // again when something waits to be written.
  if (store_ || !open_) return;
  try {
    store_ = open_(told_);
    if (!told_.empty()) SystemLog::line("Tunewright: " + told_);
  } catch (const std::exception& error) {
    note(error);
  }
}

void SetListRecorder::flush(bool retrying) {
  // After a failure only the retry tries again: the main thread does not wait on a locked file at every change.
  if (retry_ && !retrying) return;
  if (!unwritten_.empty()) open();
  while (store_ && !unwritten_.empty()) {
    Unwritten& next = unwritten_.front();
    try {
      // An entry with an id changes a row that exists; one without creates it. An entry can carry
      // both new values and an end, when the track ended while its update was waiting.
      if (next.id) {
        if (next.retouch) store_->setTempoAndKey(*next.id, next.track.bpm, next.track.key);
        if (next.ended) store_->markEnded(*next.id, *next.ended);
      } else {
        const int64_t id = store_->record(next.track, next.started, next.ended);
        // From here on updates and the end of the track on air go to this row.
        if (next.current) currentId_ = id;
      }
    } catch (const std::exception& error) {
      note(error);
      break;
    }
    // Removed only after the writing succeeded, so an entry that failed stays at the front.
    unwritten_.pop_front();
  }
  if (unwritten_.empty()) {
    // Without a store the failure to open it still holds, even with nothing waiting, so problem()
    // goes on reporting it.
    if (store_) lastFailure_.clear();
    return;
  }
  scheduleRetry();
}

void SetListRecorder::scheduleRetry() {
  if (retry_) return;
  retry_ = queue_.postAfter(retryInterval, [this] {
    // Reset before the flush so that another failure can schedule the next retry.
    retry_.reset();
    flush(true);
  });
}

std::optional<Night> SetListRecorder::tonight() {
  // Read from the store alone: a track not yet written is missing from the result.
  if (!store_) return std::nullopt;
  return store_->tonight(nowSeconds());
}

std::string SetListRecorder::problem() const {
  if (lastFailure_.empty()) return told_;
  std::string said = lastFailure_;
  if (!unwritten_.empty())
    said += unwritten_.size() == 1
                ? ". 1 track is kept until it can be written."
                : ". " + std::to_string(unwritten_.size()) + " tracks are kept until they can be written.";
  return said;
}

void SetListRecorder::note(const std::exception& error) {
  const std::string message = error.what();
  // Retries tend to fail with the same message; it is logged once until it changes or a flush
  // succeeds.
  if (message == lastFailure_) return;
  lastFailure_ = message;
  SystemLog::line("Tunewright: " + message);
}

} // namespace tunewright
