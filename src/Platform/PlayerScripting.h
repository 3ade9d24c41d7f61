#pragma once

#include <string>

/// Direct queries to a named media player ("Spotify", "Music"), in the form a
/// script run answers them: the standard output, the error text and an exit
/// status. On Linux the player's own MPRIS object answers.
namespace tunewright {

enum class PlayerScript {
  /// Answers nothing, "STATE:paused", or title, artist and album joined by U+001E.
  track,
  /// Answers "yes" when the player is paused, else "no".
  pause,
};

/// What one query run gave back, untrimmed.
struct PlayerScriptAnswer {
  int exitStatus = 0; ///< 0 when the query ran; anything else is a failure
  std::string output;
  std::string errorText;
};

/// Thread-safe. `run` throws std::system_error only when the query runner
/// itself cannot be started; every other failure is an answer with a non-zero
/// status and its error text.
class PlayerScripting {
public:
  virtual ~PlayerScripting() = default;
  virtual PlayerScriptAnswer run(PlayerScript script, const std::string& appName) = 0;
};

} // namespace tunewright
