/*
 * Gathers what the detection readers may ask of the machine: the home folder, the environment
 * variables and the platform services. The process questions go to the process table when there is
 * one, and without it they answer as if nothing ran.
 */
#include "Services/NowPlaying/DetectionEnvironment.h"

#include "Platform/PlatformServices.h"
#include "Platform/ProcessTable.h"
#include "Platform/SecretEnvironment.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tunewright {
namespace {

// An empty HOME counts as unset, so the password database is asked next. Its entry lies in static
// storage, and the returned path holds a copy. With neither, the root folder keeps the path from
// being empty.
std::filesystem::path userHome() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

} // namespace

DetectionEnvironment DetectionEnvironment::ofThisProcess(const PlatformServices& services) {
  // `now` is not set below, so it keeps its default, the system clock.
  DetectionEnvironment environment;
  environment.home = userHome();
  // Reads the secrets too, though the window has taken them out of its environment.
  environment.variable = [](std::string_view name) { return SecretEnvironment::variable(name); };
  environment.workspace = services.workspace;
  environment.accessibility = services.accessibility;
  environment.windowList = services.windowList;
  environment.mediaSession = services.mediaSession;
  environment.playerQueries = services.playerQueries;
  environment.texts = services.texts;
  environment.processes = services.processes;
  return environment;
}

bool DetectionEnvironment::isRunning(const std::vector<std::string>& names) const {
  return processes && processes->isRunning(names);
}

std::vector<int32_t> DetectionEnvironment::processIDs(std::string_view name) const {
  return processes ? processes->processIDs(name) : std::vector<int32_t>{};
}

std::optional<DetectionEnvironment::Clock::time_point> DetectionEnvironment::startTime(int32_t pid) const {
  return processes ? processes->startTime(pid) : std::nullopt;
}

std::vector<int> DetectionEnvironment::loopbackPorts(const std::vector<int32_t>& pids) const {
  return processes ? processes->loopbackPorts(pids) : std::vector<int>{};
}

} // namespace tunewright
