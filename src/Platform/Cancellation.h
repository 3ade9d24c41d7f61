#pragma once

#include <functional>
#include <stdexcept>
#include <stop_token>
#include <utility>

namespace tunewright {

/// Raised by an operation that stopped because its token was cancelled.
class CancelledError : public std::runtime_error {
public:
  CancelledError() : std::runtime_error("cancelled") {}
};

/// The receiving side of cooperative cancellation. A default token is never
/// cancelled. Copies share the state; every member is thread-safe.
class CancellationToken {
public:
  CancellationToken() = default;
  explicit CancellationToken(std::stop_token token) : token_(std::move(token)) {}

  bool isCancelled() const noexcept { return token_.stop_requested(); }
  /// Raises CancelledError once cancelled.
  void throwIfCancelled() const {
    if (isCancelled()) throw CancelledError();
  }
  const std::stop_token& stopToken() const noexcept { return token_; }

private:
  std::stop_token token_;
};

/// The owner's side: hands out tokens and cancels them all at once.
class CancellationSource {
public:
  CancellationToken token() const { return CancellationToken(source_.get_token()); }
  /// Thread-safe. Runs the registered callbacks on the calling thread, the
  /// first time only; returns whether this call was the first.
  bool cancel() noexcept { return source_.request_stop(); }
  bool isCancelled() const noexcept { return source_.stop_requested(); }

private:
  std::stop_source source_;
};

/// Runs `callback` once when the token is cancelled, on the cancelling thread,
/// or at once inside the constructor when it already is. Destroying the
/// registration before that drops the callback; if the callback is running on
/// another thread at that moment, the destructor waits for it to finish.
class CancellationCallback {
public:
  CancellationCallback(const CancellationToken& token, std::function<void()> callback)
      : callback_(token.stopToken(), std::move(callback)) {}
  CancellationCallback(const CancellationCallback&) = delete;
  CancellationCallback& operator=(const CancellationCallback&) = delete;

private:
  std::stop_callback<std::function<void()>> callback_;
};

} // namespace tunewright
