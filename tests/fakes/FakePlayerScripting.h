#pragma once

#include "Platform/PlayerScripting.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tunewright::testing {

/// Player queries that answer what a test sets and record what was asked.
/// `cannotStart` makes every run throw as a runner that does not start.
class FakePlayerScripting : public PlayerScripting {
public:
  PlayerScriptAnswer trackAnswer;
  PlayerScriptAnswer pauseAnswer;
  bool cannotStart = false;
  std::vector<std::pair<PlayerScript, std::string>> runs;

  PlayerScriptAnswer run(PlayerScript script, const std::string& appName) override {
    runs.emplace_back(script, appName);
    if (cannotStart)
      throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "player query");
    return script == PlayerScript::track ? trackAnswer : pauseAnswer;
  }
};

} // namespace tunewright::testing
