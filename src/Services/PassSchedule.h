#pragma once

#include "Platform/Cancellation.h"
#include "Platform/MainQueue.h"
#include "Platform/Task.h"

#include <memory>

namespace tunewright {

/// When the watcher's next pass is due: `interval` after the last timed pass
/// began waiting, or `debounce` after a change was reported, whichever comes
/// first. Changes within one debounce make one pass, and they only bring a
/// pass forward: the timed passes keep their rhythm. changed() may be called
/// from any thread; next() runs on the queue, one waiter at a time.
class PassSchedule {
public:
  enum class Reason { interval, change };

  PassSchedule(MainQueue& queue, MainQueue::Duration interval, MainQueue::Duration debounce);
  ~PassSchedule();
  PassSchedule(const PassSchedule&) = delete;
  PassSchedule& operator=(const PassSchedule&) = delete;

  /// Something a pass reads may have changed.
  void changed();

  /// Resumes when the next pass is due, saying why; CancelledError once
  /// `token` is cancelled.
  Task<Reason> next(CancellationToken token);

  struct State;

private:
  std::shared_ptr<State> state_;
};

} // namespace tunewright
