#pragma once

#include <stdexcept>
#include <string>

/// The detection error a user can act on. Its message is the only text it
/// carries; readers raise `noActiveSession` for every "nothing found".
namespace tunewright {

class NowPlayingError : public std::runtime_error {
public:
  /// In declaration order.
  enum class Kind { automationDenied, accessibilityDenied, playbackPaused, noActiveSession };

  static NowPlayingError automationDenied(std::string app);
  static NowPlayingError accessibilityDenied(std::string app);
  static NowPlayingError playbackPaused(std::string app);
  static NowPlayingError noActiveSession();

  Kind kind() const noexcept { return kind_; }
  /// The application concerned; empty for `noActiveSession`.
  const std::string& app() const noexcept { return app_; }

private:
  NowPlayingError(Kind kind, std::string app);

  Kind kind_;
  std::string app_;
};

} // namespace tunewright
