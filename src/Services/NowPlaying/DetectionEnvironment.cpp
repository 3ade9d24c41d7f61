#include "Services/NowPlaying/DetectionEnvironment.h"

#include "Platform/PlatformServices.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tunewright {
namespace {

std::filesystem::path userHome() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

} // namespace

DetectionEnvironment DetectionEnvironment::ofThisProcess(const PlatformServices& services) {
  DetectionEnvironment environment;
  environment.home = userHome();
  environment.variable = [](std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::string(value) : std::string();
  };
  environment.workspace = services.workspace;
  environment.accessibility = services.accessibility;
  environment.windowList = services.windowList;
  environment.mediaSession = services.mediaSession;
  environment.playerQueries = services.playerQueries;
  return environment;
}

} // namespace tunewright
