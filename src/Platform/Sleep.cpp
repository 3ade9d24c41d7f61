/*
 * Suspends a coroutine until either a queue timer fires or its token is cancelled. Both callbacks
 * share one state object, and its settled flag lets just one of them resume the coroutine. Waking
 * up then returns normally or throws, depending on which came first.
 */
#include "Platform/Sleep.h"

#include <atomic>
#include <memory>
#include <optional>

namespace tunewright {
namespace {

// Shared by the timer and the cancellation callback: whichever settles first resumes.
struct SleepState {
  std::coroutine_handle<> handle;
  std::atomic<bool> settled{false};
  bool cancelled = false;
  MainQueue::TimerId timer = 0;
};

class SleepAwaiter {
public:
  SleepAwaiter(MainQueue& queue, MainQueue::Duration duration, CancellationToken token)
      : queue_(queue), duration_(duration), token_(std::move(token)) {}

  // With a token already cancelled nothing is suspended and state_ stays null, which await_resume
  // takes as cancelled.
  bool await_ready() const noexcept { return token_.isCancelled(); }

  void await_suspend(std::coroutine_handle<> handle) {
    state_ = std::make_shared<SleepState>();
    state_->handle = handle;
    state_->timer = queue_.postAfter(duration_, [state = state_] {
      if (!state->settled.exchange(true)) state->handle.resume();
    });
    // Registered after the timer, because this callback reads the timer's id.
    onCancel_.emplace(token_, [state = state_, queue = &queue_] {
      if (state->settled.exchange(true)) return;
      state->cancelled = true;
      queue->cancel(state->timer);
      // Posted, not resumed here, so the task continues in queue work and not inside the
      // canceller's call.
      queue->post([state] { state->handle.resume(); });
    });
  }

  void await_resume() {
    onCancel_.reset();
    if (!state_ || state_->cancelled) throw CancelledError();
  }

private:
  MainQueue& queue_;
  MainQueue::Duration duration_;
  CancellationToken token_;
  std::shared_ptr<SleepState> state_;
  std::optional<CancellationCallback> onCancel_;
};

} // namespace

Task<void> sleepFor(MainQueue& queue, MainQueue::Duration duration, CancellationToken token) {
  co_await SleepAwaiter(queue, duration, std::move(token));
}

} // namespace tunewright
