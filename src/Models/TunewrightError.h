#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tunewright {

/// The program's own error: a user-readable message and an integer code in the
/// "Tunewright" domain (1 for its own checks, an HTTP status for a rejected AI
/// request, 404 for an unknown bridge method, -1 for a VirtualDJ request without
/// an answer). Errors of the system, libcurl and the JSON parser keep their own
/// types and wording.
class TunewrightError : public std::runtime_error {
public:
  static constexpr std::string_view domain = "Tunewright";

  explicit TunewrightError(std::string message, int code = 1)
      : std::runtime_error(message), message_(std::move(message)), code_(code) {}

  int code() const noexcept { return code_; }
  /// The whole message: what() ends at a NUL character that outside text put in it.
  const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
  int code_;
};

/// A JSON text that could not be written (a non-finite number) or a JSON value
/// that does not decode as the record asked for.
class JsonError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace tunewright
