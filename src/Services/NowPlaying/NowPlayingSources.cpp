/*
 * Fills the slots of NowPlayingSources with small closures that forward to the detectors, so a
 * source can be asked without knowing which code stands behind it. The closures capture by value,
 * either the whole environment or just the services they use, so they stay usable after the
 * caller's environment object is gone. Wiring asks nothing; the work happens when a slot is
 * called. The ear slot is left empty here, which counts as an absent source.
 */
#include "Services/NowPlaying/NowPlayingSources.h"

#include "Platform/ProcessTable.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/DjayDetector.h"
#include "Services/NowPlaying/MediaRemoteClient.h"
#include "Services/NowPlaying/MixxxDetector.h"
#include "Services/NowPlaying/RekordboxDetector.h"
#include "Services/NowPlaying/SeratoDetector.h"
#include "Services/NowPlaying/StreamingAppDetector.h"
#include "Services/NowPlaying/VirtualDJDetector.h"

namespace tunewright {

NowPlayingSources standardSources(const DetectionEnvironment& environment) {
  NowPlayingSources sources;
  sources.isRunning = [environment](const std::vector<std::string>& names) { return environment.isRunning(names); };
  // Without a process table this slot stays empty, and calling an empty std::function throws, so a
  // caller must test it first.
  if (environment.processes) sources.beginPass = [processes = environment.processes] { processes->beginPass(); };
  sources.rekordboxApplication = [workspace = environment.workspace] {
    // A null workspace is passed on as it is: rekordboxApplication then returns none and the probe
    // answers false.
    return RekordboxDetector::rekordboxApplication(workspace.get()).has_value();
  };
  sources.rekordboxDecks = [workspace = environment.workspace, accessibility = environment.accessibility] {
    return RekordboxDetector::readDecksViaAccessibility(workspace.get(), accessibility.get());
  };
  sources.mixxxApplication = [environment] { return MixxxDetector::mixxxApplication(environment).has_value(); };
  // The sources live as long as their dispatcher, and so do the last lookup and what Mixxx's titles said.
  sources.mixxx = [environment, lookups = std::make_shared<MixxxDetector::TitleLookups>(),
                   memory = std::make_shared<MixxxDetector::TitleMemory>()]() {
    return MixxxDetector::current(environment, lookups.get(), memory.get());
  };
  sources.streaming = [environment](const StreamingQuery& query) {
    return StreamingAppDetector::current(environment, query);
  };
  sources.isPaused = [environment](const std::string& appName) {
    return StreamingAppDetector::isPaused(environment, appName);
  };
  sources.mediaSession = [session = environment.mediaSession, texts = environment.texts] {
    return MediaRemoteClient::currentTrack(session.get(), texts);
  };
  sources.djayApplication = [workspace = environment.workspace] {
    return DjayDetector::djayApplication(workspace.get()).has_value();
  };
  sources.djay = [environment] { return DjayDetector::current(environment); };
  sources.virtualDJ = [environment] { return VirtualDJDetector::current(environment); };
  sources.serato = [environment] { return SeratoDetector::current(environment); };
  // The labels are copied once, so they do not follow later changes to the environment's texts.
  sources.streamingSource = environment.texts.mediaSessionSource;
  sources.streamingDetection = environment.texts.mediaSessionDetection;
  return sources;
}

} // namespace tunewright
