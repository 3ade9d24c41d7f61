#pragma once

#include "Platform/PlatformTexts.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunewright {

class Workspace;
class Accessibility;
class WindowList;
class MediaSession;
class PlayerQueries;
class ProcessTable;
struct PlatformServices;

/// The machine as the detection readers see it: every edge they reach is a
/// field here, so tests point them at a temporary home, a stand-in tool or a
/// fixed clock. Plain value; every copy shares the platform services it
/// holds, so a reader keeps alive what it asks. A null service counts as a
/// desktop that lists nothing and exposes no elements.
struct DetectionEnvironment {
  using Clock = std::chrono::system_clock;

  std::filesystem::path home; ///< the user's home folder
  /// The running processes, their start times and listening ports; null: none runs.
  std::shared_ptr<ProcessTable> processes;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  /// The process environment; the empty text for an unset variable.
  std::function<std::string(std::string_view name)> variable;
  std::shared_ptr<const Workspace> workspace;
  std::shared_ptr<Accessibility> accessibility;
  std::shared_ptr<WindowList> windowList;       ///< the desktop's window list (Mixxx titles)
  std::shared_ptr<MediaSession> mediaSession;   ///< the desktop's now-playing media session
  std::shared_ptr<PlayerQueries> playerQueries; ///< direct questions to Spotify and Music
  PlatformTexts texts;                          ///< the platform's words for its media session

  /// This process's home ($HOME, else the password database) and environment,
  /// asking `services`.
  static DetectionEnvironment ofThisProcess(const PlatformServices& services);

  std::string environmentVariable(std::string_view name) const { return variable ? variable(name) : std::string(); }

  /// The questions of ProcessTable, answered from `processes` when set.
  bool isRunning(const std::vector<std::string>& names) const;
  std::vector<int32_t> processIDs(std::string_view name) const;
  std::optional<Clock::time_point> startTime(int32_t pid) const;
  std::vector<int> loopbackPorts(const std::vector<int32_t>& pids) const;
};

} // namespace tunewright
