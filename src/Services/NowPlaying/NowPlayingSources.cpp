#include "Services/NowPlaying/NowPlayingSources.h"

#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/ProcessUtils.h"
#include "Services/NowPlaying/RekordboxDetector.h"

namespace tunewright {

NowPlayingSources standardSources(const DetectionEnvironment& environment) {
  NowPlayingSources sources;
  sources.isRunning = [pgrep = environment.pgrep](const std::vector<std::string>& names) {
    return ProcessUtils::isRunning(names, pgrep);
  };
  sources.rekordboxApplication = [workspace = environment.workspace] {
    return RekordboxDetector::rekordboxApplication(workspace).has_value();
  };
  sources.rekordboxDecks = [workspace = environment.workspace, accessibility = environment.accessibility] {
    return RekordboxDetector::readDecksViaAccessibility(workspace, accessibility);
  };
  return sources;
}

} // namespace tunewright
