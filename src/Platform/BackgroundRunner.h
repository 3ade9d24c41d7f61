#pragma once

#include "Platform/Cancellation.h"
#include "Platform/MainQueue.h"
#include "Platform/Task.h"

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <variant>

namespace tunewright {

/// Runs blocking functions off the main thread, one thread per call, and
/// resumes the awaiting task on the main queue with the function's value or
/// exception. Its destructor cancels the token of every call still running
/// and waits for their threads (so it must not run on one of them); tasks
/// still awaiting those calls resume later with what the work returned (work
/// that heeds its token then usually raises CancelledError). An awaiting task
/// needs nothing of the runner once its call started. The queue must outlive
/// the runner.
class BackgroundRunner {
public:
  explicit BackgroundRunner(MainQueue& queue) : queue_(queue) {}
  ~BackgroundRunner();
  BackgroundRunner(const BackgroundRunner&) = delete;
  BackgroundRunner& operator=(const BackgroundRunner&) = delete;

  /// Runs `work()` or `work(CancellationToken)` on a new thread. The token it
  /// gets is cancelled when `token` is or when the runner goes. Cancelling
  /// `token` resumes the awaiting task with CancelledError through the queue at
  /// once, without waiting for the work; the work's result is dropped, also one
  /// that settled a moment before the cancel and still waits to be handed on.
  template <typename Work> auto run(Work work, CancellationToken token = {});

private:
  template <typename R> class CallAwaiter;

  void launch(std::stop_source stop, std::function<void(CancellationToken)> job);

  struct Job {
    std::stop_source stop;
    std::shared_ptr<std::atomic<bool>> finished;
    std::thread thread;
  };

  MainQueue& queue_;
  std::mutex mutex_;
  std::list<Job> jobs_;
};

template <typename R> class BackgroundRunner::CallAwaiter {
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

  // Shared by the worker and the cancellation callback: whichever settles first resumes.
  struct State {
    std::coroutine_handle<> handle;
    std::atomic<bool> settled{false};
    bool cancelled = false;
    std::optional<Stored> value;
    std::exception_ptr error;
  };

public:
  CallAwaiter(BackgroundRunner& runner, std::function<Stored(CancellationToken)> work, CancellationToken token)
      : runner_(runner), work_(std::move(work)), token_(std::move(token)) {}

  bool await_ready() const noexcept { return token_.isCancelled(); }

  void await_suspend(std::coroutine_handle<> handle) {
    state_ = std::make_shared<State>();
    state_->handle = handle;
    MainQueue* queue = &runner_.queue_;
    runner_.launch(stop_, [state = state_, work = std::move(work_), queue](CancellationToken jobToken) {
      std::optional<Stored> value;
      std::exception_ptr error;
      try {
        value.emplace(work(jobToken));
      } catch (...) {
        error = std::current_exception();
      }
      if (state->settled.exchange(true)) return;
      state->value = std::move(value);
      state->error = error;
      queue->post([state] { state->handle.resume(); });
    });
    // Settled before the work hears of it: stopped work that returns at once
    // must not slip its value in ahead of the cancellation.
    onCancel_.emplace(token_, [state = state_, queue, stop = stop_]() mutable {
      if (!state->settled.exchange(true)) {
        state->cancelled = true;
        queue->post([state] { state->handle.resume(); });
      }
      stop.request_stop();
    });
  }

  R await_resume() {
    onCancel_.reset();
    // A cancel wins over a value already on its way: the caller has moved on.
    if (!state_ || state_->cancelled || token_.isCancelled()) throw CancelledError();
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<R>) return std::move(*state_->value);
  }

private:
  BackgroundRunner& runner_;
  std::function<Stored(CancellationToken)> work_;
  CancellationToken token_;
  std::stop_source stop_;
  std::shared_ptr<State> state_;
  std::optional<CancellationCallback> onCancel_;
};

template <typename Work> auto BackgroundRunner::run(Work work, CancellationToken token) {
  constexpr bool takesToken = std::is_invocable_v<Work&, CancellationToken>;
  using R = typename std::conditional_t<takesToken, std::invoke_result<Work&, CancellationToken>,
                                        std::invoke_result<Work&>>::type;
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

  std::function<Stored(CancellationToken)> call = [work =
                                                       std::move(work)](CancellationToken jobToken) mutable -> Stored {
    auto invoke = [&]() -> R {
      if constexpr (takesToken)
        return work(jobToken);
      else
        return work();
    };
    if constexpr (std::is_void_v<R>) {
      invoke();
      return {};
    } else {
      return invoke();
    }
  };
  return
      [](BackgroundRunner& runner, std::function<Stored(CancellationToken)> job, CancellationToken cancel) -> Task<R> {
        co_return co_await CallAwaiter<R>(runner, std::move(job), std::move(cancel));
      }(*this, std::move(call), std::move(token));
}

} // namespace tunewright
