#pragma once

#include "Platform/Linux/Mpris.h"
#include "Platform/Linux/SessionBus.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

/// The MPRIS players on the session bus, asked through one place:
///  - their names, from one ListNames per question, or, once watching, from a
///    list kept current by NameOwnerChanged on a connection of its own (then
///    no ListNames at all);
///  - their properties, each call bounded; a player that lets a call time out
///    rests (is not asked) for a back-off that doubles while it stays silent;
///  - once watching, a call to `onChange` for every PropertiesChanged of a
///    player's PlaybackStatus or Metadata and every player that comes or goes.
/// Thread-safe; the watch runs on a thread of its own until destruction.
namespace tunewright::linux_desktop {

class MprisDirectory {
public:
  using Clock = std::chrono::steady_clock;

  /// The first rest of a silent player, and the longest.
  static constexpr std::chrono::seconds firstRest{15};
  static constexpr std::chrono::seconds longestRest{300};

  explicit MprisDirectory(std::shared_ptr<SessionBus> bus, std::string address = {});
  ~MprisDirectory();
  MprisDirectory(const MprisDirectory&) = delete;
  MprisDirectory& operator=(const MprisDirectory&) = delete;

  SessionBus& bus() { return *bus_; }

  /// Every player's bus name, sorted.
  std::vector<std::string> playerNames(const Deadline& deadline);

  /// mpris::readPlayer and rootText, skipping a resting player (none / empty).
  std::optional<mpris::PlayerState> readPlayer(const std::string& busName, const Deadline& deadline);
  std::string rootText(const std::string& busName, const char* property, const Deadline& deadline);

  /// Starts the watch (once); `onChange` is called on the watch's thread.
  void watch(std::function<void()> onChange);

  /// True while the name list is kept by signals (for tests).
  bool watching() const;

  struct Watch;

private:
  bool resting(const std::string& busName);
  void noteAnswer(const std::string& busName, bool silent);

  std::shared_ptr<SessionBus> bus_;
  std::string address_;
  mutable std::mutex mutex_;
  struct Rest {
    Clock::time_point until;
    Clock::duration length{};
  };
  std::map<std::string, Rest> resting_;
  std::shared_ptr<Watch> watch_;
};

} // namespace tunewright::linux_desktop
