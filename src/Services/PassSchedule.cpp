/*
 * Two timers and one waiting coroutine meet in a shared state guarded by a mutex. A timer that
 * fires raises its due flag and wakes the waiter, which then takes the flag and returns the
 * matching reason. The interval timer starts when next() is awaited, the debounce timer when
 * changed() is called. A flag raised while nobody waits stays set, so the following next() returns
 * without suspending.
 */
#include "Services/PassSchedule.h"

#include <coroutine>
#include <mutex>
#include <optional>

namespace tunewright {

// Shared with the timers and the cancellation callback, which may outlive the schedule.
struct PassSchedule::State {
  MainQueue& queue;
  MainQueue::Duration interval;
  MainQueue::Duration debounce;

  std::mutex mutex;
  std::coroutine_handle<> waiter;
  bool intervalDue = false;
  bool changeDue = false;
  MainQueue::TimerId intervalTimer = 0;
  MainQueue::TimerId changeTimer = 0;

  State(MainQueue& q, MainQueue::Duration i, MainQueue::Duration d) : queue(q), interval(i), debounce(d) {}

  // Called with `mutex` held; resumes the waiter (if any) on the queue.
  void wakeLocked() {
    // Clearing the waiter first means a handle is posted once, even if a timer and a cancellation
    // both call this. Resuming through the queue keeps the coroutine from running under the held
    // mutex, which await_resume() locks again.
    if (!waiter) return;
    auto handle = waiter;
    waiter = nullptr;
    queue.post([handle] { handle.resume(); });
  }
};

namespace {

class NextAwaiter {
public:
  NextAwaiter(std::shared_ptr<PassSchedule::State> state, CancellationToken token)
      : state_(std::move(state)), token_(std::move(token)) {}

  bool await_ready() {
    std::lock_guard guard(state_->mutex);
    startIntervalLocked();
    return token_.isCancelled() || state_->intervalDue || state_->changeDue;
  }

  void await_suspend(std::coroutine_handle<> handle) {
    {
      std::lock_guard guard(state_->mutex);
      state_->waiter = handle;
      // The mutex was free since await_ready(), so the flags are read again now that a waiter is
      // stored.
      if (state_->intervalDue || state_->changeDue) state_->wakeLocked();
    }
    // Registered outside the lock, because the callback takes the same mutex.
    onCancel_.emplace(token_, [state = state_] {
      std::lock_guard guard(state->mutex);
      state->wakeLocked();
    });
  }

  PassSchedule::Reason await_resume() {
    onCancel_.reset();
    std::lock_guard guard(state_->mutex);
    // Cancellation wins over a due pass; the flags stay set.
    if (token_.isCancelled()) throw CancelledError();
    // A timed pass covers every change seen before it.
    if (state_->intervalDue) {
      state_->intervalDue = false;
      state_->changeDue = false;
      if (state_->changeTimer) state_->queue.cancel(state_->changeTimer);
      state_->changeTimer = 0;
      return PassSchedule::Reason::interval;
    }
    // The interval timer keeps running: with an interval of 10 s, a change pass at 5 s leaves the
    // timed one due at 10 s.
    state_->changeDue = false;
    return PassSchedule::Reason::change;
  }

private:
  void startIntervalLocked() {
    if (state_->intervalTimer || state_->intervalDue) return;
    std::weak_ptr<PassSchedule::State> weak = state_;
    state_->intervalTimer = state_->queue.postAfter(state_->interval, [weak] {
      auto state = weak.lock();
      if (!state) return;
      std::lock_guard guard(state->mutex);
      state->intervalTimer = 0;
      state->intervalDue = true;
      state->wakeLocked();
    });
  }

  std::shared_ptr<PassSchedule::State> state_;
  CancellationToken token_;
  std::optional<CancellationCallback> onCancel_;
};

} // namespace

PassSchedule::PassSchedule(MainQueue& queue, MainQueue::Duration interval, MainQueue::Duration debounce)
    : state_(std::make_shared<State>(queue, interval, debounce)) {}

PassSchedule::~PassSchedule() {
  std::lock_guard guard(state_->mutex);
  if (state_->intervalTimer) state_->queue.cancel(state_->intervalTimer);
  if (state_->changeTimer) state_->queue.cancel(state_->changeTimer);
  state_->intervalTimer = state_->changeTimer = 0;
}

void PassSchedule::changed() {
  std::lock_guard guard(state_->mutex);
  // Later changes do not extend the debounce: with 2 s, changes at 0 s and 1 s give one pass at 2
  // s.
  if (state_->changeTimer || state_->changeDue) return;
  std::weak_ptr<State> weak = state_;
  state_->changeTimer = state_->queue.postAfter(state_->debounce, [weak] {
    auto state = weak.lock();
    if (!state) return;
    std::lock_guard timerGuard(state->mutex);
    state->changeTimer = 0;
    state->changeDue = true;
    state->wakeLocked();
  });
}

Task<PassSchedule::Reason> PassSchedule::next(CancellationToken token) {
  co_return co_await NextAwaiter(state_, std::move(token));
}

} // namespace tunewright
