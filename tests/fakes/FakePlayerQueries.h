#pragma once

#include "Platform/PlayerQueries.h"

#include <string>
#include <system_error>
#include <vector>

namespace tunewright::testing {

/// Player questions that get the answer a test sets and record which player
/// was asked. `cannotStart` makes every question throw as a runner that does not start.
class FakePlayerQueries : public PlayerQueries {
public:
  PlayerAnswer answer;
  bool cannotStart = false;
  std::vector<std::string> asked;

  PlayerAnswer ask(const std::string& appName) override {
    asked.push_back(appName);
    if (cannotStart)
      throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "player query");
    return answer;
  }

  /// An answer from a player in `state` with a track.
  static PlayerAnswer answering(PlaybackState state, std::string title = "Title", std::string artist = "Artist",
                                std::string album = "Album") {
    PlayerAnswer answer;
    answer.outcome = PlayerAnswer::Outcome::answered;
    answer.player.player = "spotify";
    answer.player.state = state;
    answer.player.title = std::move(title);
    answer.player.artist = std::move(artist);
    answer.player.album = std::move(album);
    return answer;
  }

  static PlayerAnswer failing(PlayerAnswer::Outcome outcome, std::string errorText) {
    PlayerAnswer answer;
    answer.outcome = outcome;
    answer.errorText = std::move(errorText);
    return answer;
  }
};

} // namespace tunewright::testing
