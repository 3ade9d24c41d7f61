#pragma once

#include <string>

/// Direct questions to a named media player ("Spotify", "Music") about its
/// current track. On Linux the player's own MPRIS object answers.
namespace tunewright {

enum class PlaybackState { stopped, playing, paused };

/// A player and its current track as the player reports them; texts are
/// valid UTF-8 as sent (untrimmed), the empty text and 0 stand for unknown.
struct PlayerState {
  std::string player; ///< which player answered (on Linux its MPRIS identifier, e.g. "spotify")
  PlaybackState state = PlaybackState::stopped;
  std::string title;
  std::string artist; ///< several artists joined by ", "
  std::string album;
  std::string genre;   ///< several genres joined by ", "
  double duration = 0; ///< seconds
  double position = 0; ///< seconds into the track
  std::string name;    ///< the player's own name for people (on Linux its MPRIS Identity, e.g. "Spotify"); may be empty
  std::string address; ///< where the track comes from (a file:// or stream URL); may be empty
  bool operator==(const PlayerState&) const = default;
};

/// What asking one player gave.
struct PlayerAnswer {
  enum class Outcome {
    answered, ///< `player` holds its state
    noPlayer, ///< no player of that name can be asked
    failed,   ///< the player or the desktop did not answer; `errorText` may say why
    refused,  ///< the desktop does not let this program ask (a missing permission)
  };
  Outcome outcome = Outcome::noPlayer;
  PlayerState player;
  std::string errorText;
};

/// Thread-safe. `ask` throws std::system_error only when the question cannot
/// be put at all (its runner does not start); every other failure is an answer.
class PlayerQueries {
public:
  virtual ~PlayerQueries() = default;
  virtual PlayerAnswer ask(const std::string& appName) = 0;
};

} // namespace tunewright
