#include "Services/NowPlaying/NowPlayingSources.h"

#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/ProcessUtils.h"

namespace tunewright {

NowPlayingSources standardSources(const DetectionEnvironment& environment) {
  NowPlayingSources sources;
  sources.isRunning = [pgrep = environment.pgrep](const std::vector<std::string>& names) {
    return ProcessUtils::isRunning(names, pgrep);
  };
  return sources;
}

} // namespace tunewright
