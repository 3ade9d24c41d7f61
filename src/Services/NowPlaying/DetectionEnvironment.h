#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tunewright {

class Workspace;
class Accessibility;
class WindowList;
class MediaSession;
class PlayerScripting;

/// The machine as the detection readers see it: every edge they reach is a
/// field here, so tests point them at a temporary home, a stand-in tool or a
/// fixed clock. Plain value; the platform services it points to must outlive
/// every reader (and detector) that holds a copy. A null service counts as a
/// desktop that lists nothing and exposes no elements.
struct DetectionEnvironment {
  using Clock = std::chrono::system_clock;

  std::filesystem::path home; ///< the user's home folder
  std::filesystem::path pgrep = "/usr/bin/pgrep";
  /// lsof, the first of these that exists is run.
  std::vector<std::filesystem::path> lsof = {"/usr/sbin/lsof", "/usr/bin/lsof"};
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  /// The process environment; the empty text for an unset variable.
  std::function<std::string(std::string_view name)> variable;
  const Workspace* workspace = nullptr;
  Accessibility* accessibility = nullptr;
  WindowList* windowList = nullptr;           ///< the on-screen window list (Mixxx titles)
  MediaSession* mediaSession = nullptr;       ///< the desktop's now-playing media session
  PlayerScripting* playerScripting = nullptr; ///< direct queries to Spotify and Music

  /// This process's home ($HOME, else the password database) and environment.
  static DetectionEnvironment ofThisProcess(const Workspace* workspace, Accessibility* accessibility);

  std::string environmentVariable(std::string_view name) const { return variable ? variable(name) : std::string(); }
};

} // namespace tunewright
