#pragma once

#include "support/BackgroundProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tunewright::testing {

/// A private session bus with test MPRIS players on it; the players go with it.
class MprisPlayers {
public:
  /// Starts helpers/mpris_test_player.py as org.mpris.MediaPlayer2.NAME with
  /// the given options and waits until it owns its name.
  void start(const std::string& name, std::vector<std::string> options = {}) {
    std::vector<std::string> arguments = {std::string(TW_HELPERS_DIR) + "/mpris_test_player.py", "--bus",
                                          bus_.address(), "--name", name};
    arguments.insert(arguments.end(), options.begin(), options.end());
    auto player = std::make_unique<BackgroundProcess>(systemPython, arguments);
    ASSERT_EQ(player->readLine(std::chrono::seconds(20)), "ready") << "test player " << name << " did not start";
    players_.push_back(std::move(player));
  }
  const std::string& address() const { return bus_.address(); }
  /// The process of the player started `index`-th.
  BackgroundProcess& player(size_t index) { return *players_.at(index); }

private:
  PrivateBus bus_;
  std::vector<std::unique_ptr<BackgroundProcess>> players_;
};

} // namespace tunewright::testing
