#pragma once

#include "Platform/MainQueue.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tunewright {

/// The end of a task as its completion callback sees it: a value or the
/// exception that ended it.
template <typename T> class Outcome {
public:
  static Outcome success(T value) { return Outcome(std::in_place_index<0>, std::move(value)); }
  static Outcome failure(std::exception_ptr error) { return Outcome(std::in_place_index<1>, std::move(error)); }

  bool hasValue() const noexcept { return state_.index() == 0; }
  /// Null when the task succeeded.
  std::exception_ptr error() const noexcept { return hasValue() ? nullptr : std::get<1>(state_); }
  /// The value; rethrows the failure.
  T& value() & {
    if (!hasValue()) std::rethrow_exception(std::get<1>(state_));
    return std::get<0>(state_);
  }

private:
  template <size_t I, typename V> Outcome(std::in_place_index_t<I> index, V&& v) : state_(index, std::forward<V>(v)) {}
  std::variant<T, std::exception_ptr> state_;
};

template <> class Outcome<void> {
public:
  static Outcome success() { return Outcome(nullptr); }
  static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

  bool hasValue() const noexcept { return !error_; }
  std::exception_ptr error() const noexcept { return error_; }
  void value() const {
    if (error_) std::rethrow_exception(error_);
  }

private:
  explicit Outcome(std::exception_ptr error) : error_(std::move(error)) {}
  std::exception_ptr error_;
};

/// The message of an exception: what() of a std::exception, else "unknown error".
std::string describe(std::exception_ptr error);

template <typename T = void> class Task;

namespace detail {

struct TaskPromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <typename Promise> std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
      auto next = done.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() const noexcept {}
  };

  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T> struct TaskPromise : TaskPromiseBase {
  std::optional<T> value;

  Task<T> get_return_object() noexcept;
  template <typename U = T> void return_value(U&& result) { value.emplace(std::forward<U>(result)); }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <> struct TaskPromise<void> : TaskPromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() const noexcept {}
  void take() const {
    if (error) std::rethrow_exception(error);
  }
};

} // namespace detail

/// A C++20 coroutine bound to the main queue. It is lazy: its body starts when
/// another task awaits it (`co_await task`, once) or when it is spawned, and
/// it runs only inside work of the main queue, because every awaitable of this
/// machinery (sleepFor, BackgroundRunner::run, HttpClient::send) resumes its
/// task through the queue. `co_await` gives the task's value or rethrows the
/// exception that ended it. Destroying a task that has not started destroys it
/// unrun; a running task is owned by whoever awaits it or by spawn().
/// Parameters are copied into the coroutine: take them by value.
///
/// GCC 12 fault: inside a coroutine, a lambda with captures or a braced
/// aggregate written as a temporary inside a co_await expression
/// (`co_await run([x] {...})`, `co_await send(HttpRequest{...})`) is destroyed
/// twice. Name it in a local first: `auto work = [x] {...}; co_await run(work);`.
template <typename T> class [[nodiscard]] Task {
public:
  using promise_type = detail::TaskPromise<T>;

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { release(); }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
    return handle_;
  }
  T await_resume() { return handle_.promise().take(); }

private:
  friend promise_type;
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  void release() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }

  std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <typename T> Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

/// A self-owning coroutine: it frees itself when its body ends.
struct DetachedTask {
  struct promise_type {
    DetachedTask get_return_object() noexcept {
      return DetachedTask{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() const noexcept { std::terminate(); } // the body catches everything
  };
  std::coroutine_handle<promise_type> handle;
};

/// Logs a failure that no completion callback receives, and one that a callback raised.
void logUnobservedFailure(std::exception_ptr error);

template <typename T> DetachedTask runDetached(Task<T> task, std::function<void(Outcome<T>)> onDone) {
  std::optional<Outcome<T>> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome.emplace(Outcome<void>::success());
    } else {
      outcome.emplace(Outcome<T>::success(co_await std::move(task)));
    }
  } catch (...) {
    outcome.emplace(Outcome<T>::failure(std::current_exception()));
  }
  if (!onDone) {
    if (!outcome->hasValue()) logUnobservedFailure(outcome->error());
    co_return;
  }
  try {
    onDone(std::move(*outcome));
  } catch (...) {
    logUnobservedFailure(std::current_exception());
  }
}

} // namespace detail

/// Starts `task` detached: its body begins in work posted to `queue` (so spawn
/// may be called from any thread and never runs the task inside the call), and
/// `onDone` runs on the main queue with its outcome when it ends. A failure
/// with no `onDone` is logged. The task lives until it ends; stop it through
/// the CancellationToken it was given. A task whose queue is destroyed before
/// it ends is never freed.
template <typename T> void spawn(MainQueue& queue, Task<T> task, std::function<void(Outcome<T>)> onDone = {}) {
  auto detached = detail::runDetached<T>(std::move(task), std::move(onDone));
  queue.post([handle = detached.handle] { handle.resume(); });
}

} // namespace tunewright
