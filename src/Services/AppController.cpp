/*
 * Runs detection passes in the background and turns what they find into events for the page, the
 * notifier and the AI suggestions. watch() feeds handlePass(), which announces a new track through
 * handleTrackChange() or its end through handleTrackStopped(); a new track then goes through
 * findTempoAndKey(), if tempo or key is wanted, to startSuggestions() and suggest(). lastTrack_,
 * guarded by stateLock_, holds the announced track's fingerprint, and the coroutines compare
 * against it after their waits, so late answers are dropped. They hold the controller weakly, so
 * it must be owned by a shared_ptr before the watcher starts. Settings changes pass through
 * reactToSettings(), which may make the current track count as new.
 */
#include "Services/AppController.h"

#include "Bridge/EventSink.h"
#include "Models/Text.h"
#include "Platform/SystemLog.h"
#include "Platform/Url.h"
#include "Services/Audio/TempoSense.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/MixxxDetector.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/NowPlayingSources.h"
#include "Services/NowPlaying/RekordboxDetector.h"
#include "Services/NowPlaying/RunningPrograms.h"
#include "Services/OnAirValues.h"
#include "Services/PassSchedule.h"
#include "Services/ProviderChoice.h"
#include "Services/Settings/ListenFolderSetting.h"

#include <cmath>
#include <exception>
#include <utility>

namespace tunewright {

// The environment is captured by value, so the probe stays usable after the caller's copy is gone.
// The process list is asked only when the workspace does not find the application.
std::function<bool()> rekordboxProbe(const DetectionEnvironment& environment) {
  return [environment] {
    return RekordboxDetector::rekordboxApplication(environment.workspace.get()).has_value() ||
           environment.isRunning({"rekordbox"});
  };
}

AppControllerParts platformParts(const PlatformServices& services, EarHooks ear) {
  const DetectionEnvironment environment = DetectionEnvironment::ofThisProcess(services);
  AppControllerParts parts;
  // The ear has to be put into the sources before they are moved into the detector; set later, it
  // would not reach it.
  NowPlayingSources sources = standardSources(environment);
  sources.ear = std::move(ear.heard);
  parts.nowPlaying = std::make_unique<NowPlayingDetector>(std::move(sources));
  parts.listen = std::move(ear.enable);
  parts.fingerprint = std::move(ear.fingerprint);
  parts.rekordboxPresent = rekordboxProbe(environment);
  parts.runningPrograms = [processes = services.processes] {
    // Without a process list the answer is an empty list, not an error.
    if (!processes) return std::vector<std::string>{};
    processes->beginPass(); // what runs now, not what the last detection pass saw
    return runningPrograms(*processes);
  };
  parts.workspace = services.workspace;
  parts.wakeups = services.wakeups;
  parts.fileWatch = services.fileWatch;
  parts.notifier = services.notifier;
  parts.soundServer = services.soundServer;
  {
    CoverFinderOptions covers;
    covers.ffmpegLocations = services.texts.ffmpegLocations;
    parts.covers = std::make_shared<const CoverFinder>(std::move(covers));
  }
  parts.startAtLogin = services.startAtLogin;
  parts.detectInBackground = true;
  parts.mixxxLibrary = MixxxDetector::libraryPlaces(environment.home);
  parts.texts = services.texts;
  parts.audio.ffmpegLocations = services.texts.ffmpegLocations;
  parts.audio.captureFailure = services.texts.captureFailure;
  parts.audio.capture = services.capture;
  return parts;
}

namespace {

constexpr std::string_view fingerprintProgressEvent = "tunewright:fingerprint-progress";

/// What the page and `watch` are told of the background fingerprinting.
json::Value fingerprintPayload(const FingerprintProgress& progress) {
  // What is left is derived, not stored: a total of 120 with 45 done gives 75 left.
  json::Value payload = {
      {"running", progress.running}, {"done", progress.done}, {"left", progress.total - progress.done}};
  // Whole seconds, rounded to the nearest: 89.6 becomes 90. The member is absent, not 0, while
  // there is no estimate.
  if (progress.secondsLeft) payload["secondsLeft"] = std::lround(*progress.secondsLeft);
  // The totals of the run are sent only once it has ended; a reader of the payload must not expect
  // them while "running" is true.
  if (!progress.running) {
    payload["tracks"] = progress.tracks;
    payload["failed"] = progress.failed;
  }
  if (!progress.problem.empty()) payload["problem"] = progress.problem;
  return payload;
}

// Takes and returns the options by value so that the constructor can add the texts inside its
// initializer list, before the AIClient is built from them.
AIClientOptions withTexts(AIClientOptions options, const PlatformTexts& texts) {
  options.texts = texts;
  return options;
}

} // namespace

// Gives a message the error code 1, so that refusals raised here all carry the same code.
TunewrightError bridgeError(std::string message) { return TunewrightError(std::move(message), 1); }

// parts is taken apart by moves, but parts.texts is copied, because both texts_ and the AI
// client's options need it. Do not turn either use into a move without checking the other. A
// missing detector makes the constructor throw; the other callbacks and services tested for null
// further down are optional.
AppController::AppController(ConfigStore& configStore, MainQueue& queue, AppControllerParts parts)
    : texts_(parts.texts), configStore_(configStore), queue_(queue), nowPlaying_(std::move(parts.nowPlaying)),
      rekordboxPresent_(std::move(parts.rekordboxPresent)), runningPrograms_(std::move(parts.runningPrograms)),
      workspace_(std::move(parts.workspace)),
      aiClient_(std::make_shared<AIClient>(queue, withTexts(std::move(parts.ai), parts.texts))),
      audio_(std::make_shared<const AudioAnalysisService>(std::move(parts.audio))),
      updateService_(std::move(parts.updatePlatform), std::move(parts.update)), terminate_(std::move(parts.terminate)),
      library_(std::make_shared<MixxxLibrary>(std::move(parts.mixxxLibrary))), now_(std::move(parts.now)),
      wakeups_(std::move(parts.wakeups)), fileWatch_(std::move(parts.fileWatch)),
      startAtLogin_(std::move(parts.startAtLogin)), detectInBackground_(parts.detectInBackground), background_(queue),
      jobRunner_(std::make_shared<BackgroundRunner>(queue)), notifications_(std::move(parts.notifier)),
      covers_(std::move(parts.covers)) {
  // An empty clock would throw when called, so the system clock stands in for it.
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
  listen_ = std::move(parts.listen);
  fingerprint_ = std::move(parts.fingerprint);
  readiness_ = std::make_shared<RecordingReadiness>(audio_, std::move(parts.soundServer), jobRunner_, queue_);
  // Main thread only, and stopped with the controller: `this` is there whenever it is told.
  readiness_->onChange([this] { events_.publish(PageNotice{std::string(AppEvents::stateChanged), std::nullopt}); });
  // Notifications follow the same events as the page. The notification settings are read when an
  // event arrives, not captured here, so a changed setting counts from the next event on.
  notifying_ = events_.subscribe([this](const AppEvent& event) {
    if (const auto* changed = std::get_if<TrackChanged>(&event))
      notifications_.trackChanged(changed->metadata, trackFingerprint(changed->track),
                                  configStore_.config().notifications);
    else if (const auto* updated = std::get_if<TrackUpdated>(&event))
      notifications_.trackUpdated(updated->metadata, trackFingerprint(updated->track),
                                  configStore_.config().notifications);
    else if (const auto* ready = std::get_if<SuggestionsReady>(&event))
      notifications_.suggestionsReady(ready->result, configStore_.config().notifications);
    else if (const auto* cover = std::get_if<CoverFound>(&event))
      notifications_.coverFound(cover->fingerprint, cover->cover->cached, configStore_.config().notifications);
  });
  if (!nowPlaying_) throw TunewrightError("AppController needs a now-playing detector");
}

AppController::~AppController() {
  // Tasks still suspended end on their own: their tokens say so.
  readiness_->stop();
  if (watchTask_) watchTask_->cancel();
  if (analysisTask_) analysisTask_->cancel();
  if (coverTask_) coverTask_->cancel();
  if (findTask_) findTask_->cancel();
}

AppConfig AppController::currentSettings() { return configStore_.config(); }

void AppController::terminate() {
  if (terminate_) terminate_();
}

Task<UpdateInfo> AppController::checkForUpdate() {
  // A copy: the check needs nothing of the controller while it runs.
  auto check = [service = updateService_] { return service.check(); };
  UpdateInfo info = co_await background_.run(check);
  co_return info;
}

bool AppController::rekordboxPresent() const { return rekordboxPresent_ && rekordboxPresent_(); }

// MARK: the watcher

void AppController::startNowPlayingWatcher() {
  // Comes before the early return, so a start while the watcher already runs still applies the
  // current listening settings without a second loop.
  listenAs(configStore_.config());
  if (watchTask_) return;
  CancellationSource source;
  // The member and the task share one cancellation state, and a set watchTask_ is also what marks
  // the watcher as running.
  watchTask_ = source;
  spawn(queue_, watch(weak_from_this(), queue_, source.token()));
}

// Ends listening, fingerprinting and the running tasks, then forgets the track. A later start
// therefore announces the same track again.
void AppController::stopNowPlayingWatcher() {
  if (listen_) listen_(false, {});
  if (fingerprint_) fingerprint_(std::nullopt, {});
  if (watchTask_) watchTask_->cancel();
  watchTask_.reset();
  if (analysisTask_) analysisTask_->cancel();
  analysisTask_.reset();
  if (findTask_) findTask_->cancel();
  findTask_.reset();
  found_.reset();
  // Decided under the lock but published after it is released, so no subscriber runs while
  // stateLock_ is held. With no track announced there is nothing to end, and no event is sent.
  bool wasOnAir = false;
  {
    std::lock_guard guard(stateLock_);
    wasOnAir = !lastTrack_.empty();
    lastTrack_.clear();
  }
  if (wasOnAir) events_.publish(TrackStopped{.watcherEnded = true});
}

// The loop takes a weak pointer and locks it anew for each pass, so the controller can be
// destroyed during the wait. The queue is a plain reference and must outlive the task.
Task<void> AppController::watch(std::weak_ptr<AppController> weak, MainQueue& queue, CancellationToken token) {
  auto schedule = std::make_shared<PassSchedule>(queue, watchInterval, wakeDebounce);
  DetectionWakeups::Subscription subscription;
  if (auto self = weak.lock(); self && self->wakeups_) {
    // The subscription holds the schedule weakly too: a wakeup that arrives after the loop has
    // ended finds nothing and does nothing.
    std::weak_ptr<PassSchedule> weakSchedule = schedule;
    subscription = self->wakeups_->subscribe([weakSchedule] {
      if (auto alive = weakSchedule.lock()) alive->changed();
    });
  }
  int misses = 0;
  // The first pass counts as a timed one, since no change brought it forward.
  bool timed = true;
  for (;;) {
    if (token.isCancelled()) co_return;
    {
      // Held only for the pass, never across the wait.
      auto self = weak.lock();
      if (!self) co_return;
      std::optional<NowPlayingTrack> track;
      try {
        Detection answer = co_await self->detect(token);
        track = std::move(answer.track);
        const auto& nothing = answer.nothing;
        // A denied permission is told to the user only while rekordbox is present; otherwise the
        // pass simply counts as one without a track.
        if (nothing && nothing->kind() == NowPlayingError::Kind::accessibilityDenied && self->rekordboxPresent()) {
          self->noteAccessibilityDenied(nothing->what());
        }
      } catch (const CancelledError&) {
        // Leaves before handlePass(), so a cancelled pass is not counted as a miss and cannot end
        // the track.
        co_return;
      } catch (...) {
        // A missed poll, but never a silent one: its reason is logged, a fault of this program marked as one.
        self->notePassFailure(describeFailure(std::current_exception()));
      }
      // After a failed pass the track is empty, so a failure counts as a miss just like a pass
      // that found nothing.
      self->handlePass(std::move(track), misses, timed);
    }
    try {
      // True only when the full interval ran out; a pass brought forward by a change gives false.
      // Cancellation leaves the old value, which no longer matters because the token check ends
      // the loop.
      timed = co_await schedule->next(token) == PassSchedule::Reason::interval;
    } catch (const CancelledError&) {
      // the top of the loop ends it
    }
  }
}

// Without background detection the detector runs right here and blocks the caller. The closure may
// be a temporary of the co_await expression, unlike the one in findTempoAndKey(), because it
// captures a raw pointer whose destruction does nothing; do not let it capture anything that owns.
Task<Detection> AppController::detect(CancellationToken token) {
  if (!detectInBackground_) co_return nowPlaying_->detect();
  // The controller outlives the call: the awaiting pass holds it.
  Detection answer =
      co_await background_.run([detector = nowPlaying_.get()] { return detector->detect(); }, std::move(token));
  co_return answer;
}

// misses lives in watch() and counts passes without a track in a row. Example: a timed miss makes
// it 1, a miss after a wakeup makes it 2 but is not timed, so the track stays; the next timed miss
// makes it 3 and ends it. Later timed misses call handleTrackStopped() again, which then does
// nothing.
void AppController::handlePass(std::optional<NowPlayingTrack> track, int& misses, bool timed) {
  if (track) {
    handleTrackChange(*track);
    misses = 0;
    return;
  }
  // Passes brought forward by changes come quickly; the track still ends only
  // on a timed pass, so two misses span a whole interval as they always did.
  if (++misses >= 2 && timed) handleTrackStopped();
}

void AppController::notePassFailure(const FailureReport& report) {
  const std::string line =
      report.fault ? "Tunewright: a detection pass met a fault of this program (please report it): " + report.reason
                   : "Tunewright: a detection pass failed: " + report.reason;
  {
    std::lock_guard guard(stateLock_);
    // Only a line that differs from the last one is logged, so a failure that repeats on every
    // poll does not fill the log. Failures A, A, B, A give three lines.
    if (line == lastPassFailure_) return;
    lastPassFailure_ = line;
  }
  SystemLog::line(line);
}

void AppController::noteAccessibilityDenied(const std::string& message) {
  {
    std::lock_guard guard(stateLock_);
    // The same notice is not repeated on every pass; a different message is shown again.
    if (message == lastAccessibilityNotice_) return;
    lastAccessibilityNotice_ = message;
  }
  events_.publish(AnalysisError{message});
}

void AppController::handleTrackChange(const NowPlayingTrack& track) {
  const std::string fingerprint = trackFingerprint(track);
  // A track without a fingerprint cannot be told from another, so it is neither announced nor
  // allowed to replace the current one.
  if (fingerprint.empty()) return;
  {
    std::lock_guard guard(stateLock_);
    // The usual way out: most polls find the track that is already announced. Past this point the
    // track is new, and the work for the former one is cancelled.
    if (fingerprint == lastTrack_) return;
    lastTrack_ = fingerprint;
    if (analysisTask_) analysisTask_->cancel();
  }
  if (findTask_) findTask_->cancel();
  findTask_.reset();
  found_.reset();
  events_.publish(TrackChanged{track, metadata(track, texts_)});
  lookUpCover(track, fingerprint);

  // When tempo or key is to be looked for, suggestions wait: findTempoAndKey() starts them at its
  // end, so that they see the values found. Starting them here as well would ask twice.
  if (onAirValues::wanted(configStore_.config().audioAnalysis, track)) {
    CancellationSource source;
    findTask_ = source;
    spawn(queue_, findTempoAndKey(weak_from_this(), track, fingerprint, source.token()));
    return;
  }
  startSuggestions(track, fingerprint);
}

void AppController::startSuggestions(const NowPlayingTrack& track, const std::string& fingerprint) {
  const AppConfig config = configStore_.config();
  if (!config.autoSuggestTracks) return;
  // Without a key the library may still answer.
  if (!chooseProvider(config, configStore_).ready && !library_->present()) return;

  CancellationSource source;
  analysisTask_ = source;
  spawn(queue_, suggest(weak_from_this(), track, fingerprint, source.token()));
}

void AppController::announceUpdate(const NowPlayingTrack& track, std::string_view note) {
  // The completed track is kept in found_, while lastTrack_ stays as it is: this is an update of
  // the announced track, not a new one.
  found_ = track;
  TrackMetadata shown = metadata(track, texts_);
  shown.other = std::string(note);
  events_.publish(TrackUpdated{track, std::move(shown)});
}

Task<void> AppController::findTempoAndKey(std::weak_ptr<AppController> weak, NowPlayingTrack track,
                                          std::string fingerprint, CancellationToken token) {
  // These are shared copies, so the long lookups and the recording can run without keeping the
  // controller alive. The track and fingerprint are parameters by value for the same reason: the
  // caller's references may be gone at the first wait.
  std::shared_ptr<MixxxLibrary> library;
  std::shared_ptr<const AudioAnalysisService> audio;
  std::shared_ptr<BackgroundRunner> runner;
  std::shared_ptr<RecordingReadiness> readiness;
  bool always = false;
  {
    auto self = weak.lock();
    if (!self) co_return;
    library = self->library_;
    audio = self->audio_;
    runner = self->jobRunner_;
    readiness = self->readiness_;
    always = self->configStore_.config().audioAnalysis == "always";
  }
  // Still the track on air, and the controller still there: else nothing more is done.
  auto onAir = [&]() -> std::shared_ptr<AppController> {
    if (token.isCancelled()) return nullptr;
    auto self = weak.lock();
    if (!self) return nullptr;
    // Declared after self, so the mutex is released before self lets go of the controller that
    // contains it. Callers get a strong pointer and should keep it only for a short block without
    // waits.
    std::lock_guard guard(self->stateLock_);
    return self->lastTrack_ == fingerprint ? self : nullptr;
  };

  // The DJ's own library knows the tracks it analysed: no recording for them,
  // unless what the room hears (pitch fader included) is asked for.
  if (!always && library->present()) {
    std::optional<LibraryTrack> known;
    // Named, not a temporary of the co_await expression: GCC 12 destroys such a temporary twice.
    auto lookUp = [library, track] {
      auto index = library->index();
      return index ? onAirValues::inLibrary(*index, track) : std::nullopt;
    };
    try {
      known = co_await runner->run(lookUp, token);
    } catch (const CancelledError&) {
      co_return;
    } catch (...) {
      // An unreadable library leaves the recording to find them.
    }
    auto self = onAir();
    if (!self) co_return;
    if (known && onAirValues::take(track, known->bpm, known->key, false))
      self->announceUpdate(track, "Tempo and key from your Mixxx library");
  }

  // Asked again with the track as the library step left it, so a recording is made only if
  // something is still wanted, or if the setting is "always".
  if (onAirValues::wanted(always ? "always" : "auto", track) && audio->analyzer()) {
    std::optional<Features> features;
    auto analysis = [audio](CancellationToken stop) { return audio->analyze(stop); };
    try {
      features = co_await runner->run(analysis, token);
    } catch (const CancelledError&) {
      co_return;
    } catch (const std::exception& error) {
      // A failed recording is not fatal: features stays empty and the suggestions start without
      // the values.
      SystemLog::line(std::string("Tunewright: no tempo and key from the audio: ") + error.what());
    }
    // How the recording went tells whether the sound server answers; the status bar follows a change.
    readiness->recorded(features.has_value());
    // The outcome was recorded before this check because it tells about the sound server,
    // whichever track is on air by now. The values themselves count only for the track they were
    // recorded for.
    auto self = onAir();
    if (!self) co_return;
    if (features) {
      // "A" and "minor" give "A minor"; with no scale the trim removes the trailing space. If the
      // key is empty, only the scale would remain, so an empty text is passed on below instead.
      const std::string key = text::trimmed(features->key + " " + features->scale);
      const double bpm = TempoSense::forDj(features->bpm, always ? track.bpm : 0);
      if (onAirValues::take(track, bpm, features->key.empty() ? "" : key, always))
        self->announceUpdate(track, "Tempo and key from the audio");
    }
  }

  if (auto self = onAir()) {
    // findTask_ is still this task's own here: the code that replaces it cancels the old one
    // first, and onAir() would then have returned null.
    self->findTask_.reset();
    self->startSuggestions(track, fingerprint);
  }
}

Task<void> AppController::suggest(std::weak_ptr<AppController> weak, NowPlayingTrack track, std::string fingerprint,
                                  CancellationToken token) {
  std::optional<VisionResult> result;
  std::string failure;
  {
    auto self = weak.lock();
    if (!self) co_return;
    // Only a weak hold across the AI reply: a controller that goes cancels the
    // token, and nothing after that wait in the flow touches the controller.
    // The track's tempo and key were looked for already: no second recording.
    SuggestionJob job = self->suggestionJob(track);
    job.recordAudio = false;
    // track is moved away here and must not be used below; the later check relies on fingerprint
    // alone.
    Task<VisionResult> flow = runSuggestion(std::move(job), std::move(track), token);
    self.reset();
    try {
      result = co_await std::move(flow);
    } catch (...) {
      // Cancellation lands here as well and becomes a text like other failures. The token check
      // that follows keeps it from being shown as an error.
      failure = describe(std::current_exception());
    }
  }
  if (token.isCancelled()) co_return;
  auto self = weak.lock();
  if (!self) co_return;
  {
    std::lock_guard guard(self->stateLock_);
    // The track may have changed while the AI answered; an answer for a former track is dropped
    // without an event.
    if (self->lastTrack_ != fingerprint) co_return;
  }
  if (result) {
    self->events_.publish(SuggestionsReady{std::move(*result)});
  } else {
    self->events_.publish(AnalysisError{failure});
  }
}

void AppController::handleTrackStopped() {
  {
    std::lock_guard guard(stateLock_);
    // Makes repeated calls harmless: TrackStopped goes out once for an announced track.
    if (lastTrack_.empty()) return;
    lastTrack_.clear();
    if (analysisTask_) analysisTask_->cancel();
    analysisTask_.reset();
  }
  if (coverTask_) coverTask_->cancel();
  coverTask_.reset();
  cover_.reset();
  if (findTask_) findTask_->cancel();
  findTask_.reset();
  found_.reset();
  events_.publish(TrackStopped{});
}

// MARK: settings

void AppController::checkSettings(const AppConfig& config) {
  // A source name is checked only when it changes, so one already stored does not block saving
  // other settings. A name that normalize() would alter is refused, rather than saved as something
  // the user did not type.
  if (config.listenInput != configStore_.config().listenInput) {
    AppConfig kept = config;
    normalize(kept);
    if (kept.listenInput != config.listenInput)
      throw bridgeError("Not the name of a sound source: " + config.listenInput +
                        " (pactl list short sources lists them)");
  }
  if (config.listenFolders == configStore_.config().listenFolders) return;
  if (std::string problem = ListenFolderSetting::problem(config.listenFolders); !problem.empty())
    throw bridgeError(std::move(problem));
}

void AppController::saveSettings(const AppConfig& config) {
  // Throws before anything is written, so refused settings leave both the store and the running
  // watcher untouched.
  checkSettings(config);
  const AppConfig previous = configStore_.config();
  configStore_.save(config);
  // The settings are read back from the store instead of using the argument, so the reaction
  // follows what was really kept.
  reactToSettings(previous, configStore_.config(), false);
}

void AppController::reloadSettings() {
  const AppConfig previous = configStore_.config();
  if (!configStore_.reload()) return;
  reactToSettings(previous, configStore_.config(), true);
}

bool AppController::startsWithDesktop() { return startAtLogin_ && startAtLogin_->isOn(); }

void AppController::setStartWithDesktop(bool on) {
  if (!startAtLogin_) {
    // Only switching on is an error where the desktop offers no such service; switching off
    // already holds and passes quietly.
    if (on) throw bridgeError("Tunewright cannot start with this desktop");
    return;
  }
  try {
    startAtLogin_->set(on);
  } catch (const TunewrightError& error) {
    throw bridgeError(error.what());
  }
}

void AppController::followSettingsFile() {
  // Does nothing without a file watcher, and a second call does not add a second watch.
  if (!fileWatch_ || settingsFileWatch_) return;
  settingsFileWatch_ = fileWatch_->watch(configStore_.path(), [weak = weak_from_this(), &queue = queue_] {
    // The reload is posted to the main queue rather than run inside the watcher's callback, and
    // the weak pointer lets a notice that arrives after the controller has gone fall away.
    queue.post([weak] {
      if (auto self = weak.lock()) self->reloadSettings();
    });
  });
}

void AppController::reactToSettings(const AppConfig& previous, const AppConfig& next, bool fromOutside) {
  events_.publish(SettingsChanged{next, fromOutside});
  // The page asks for its state after a save: the sound server is asked again then, in the background.
  readiness_->forget();
  // With the watcher stopped, listening must not be switched on by a mere save;
  // startNowPlayingWatcher() applies the settings when it starts.
  if (watchTask_) listenAs(next);

  if (!next.autoSuggestTracks) {
    // The watcher goes on showing the track; only the suggestions end.
    std::lock_guard guard(stateLock_);
    if (analysisTask_) analysisTask_->cancel();
    analysisTask_.reset();
    return;
  }
  // Nothing that affects suggestions has changed, so the announced track and its running analysis
  // are kept. Turning suggestions on, or changing their settings, goes on to forget the track, and
  // the next pass then announces it anew and asks again.
  if (previous.autoSuggestTracks && !recommendationSettingsChanged(previous, next)) {
    startNowPlayingWatcher();
    return;
  }
  forgetAnnouncedTrack();
  startNowPlayingWatcher();
}

void AppController::listenAs(const AppConfig& config) {
  if (listen_) listen_(config.listenForTracks, config.listenInput);
  if (!fingerprint_) return;
  if (!config.listenForTracks) {
    // An empty optional switches fingerprinting off, which is not the same as passing a list of
    // folders that happens to be empty.
    fingerprint_(std::nullopt, {});
    return;
  }
  fingerprint_(config.listenFolders, [weak = weak_from_this(), &queue = queue_](const FingerprintProgress& progress) {
    // Progress is copied into a main queue task, so fingerprintProgress_ is written only there.
    // The last payload is kept for pageDidLoad(), which gives it to a page that loads later.
    queue.post([weak, progress] {
      if (auto self = weak.lock()) {
        self->fingerprintProgress_ = fingerprintPayload(progress);
        self->emit(fingerprintProgressEvent, self->fingerprintProgress_);
      }
    });
  });
}

// Clears the track without publishing TrackStopped: it is still playing, and the next pass that
// finds it treats it as new.
void AppController::forgetAnnouncedTrack() {
  if (findTask_) findTask_->cancel();
  findTask_.reset();
  found_.reset();
  std::lock_guard guard(stateLock_);
  if (analysisTask_) analysisTask_->cancel();
  analysisTask_.reset();
  lastTrack_.clear();
}

bool AppController::recommendationSettingsChanged(const AppConfig& previous, const AppConfig& next) {
  if (previous.aiModel != next.aiModel) return true;
  if (previous.recommendationCount != next.recommendationCount) return true;
  // NaN compares unequal to everything, itself included.
  if (!(previous.bpmTolerance == next.bpmTolerance)) return true;
  if (previous.aiProvider != next.aiProvider) return true;
  // Only the credentials of the provider in use count: with OpenAI chosen, a changed tinkerApiKey
  // returns false and keeps the current suggestions. Provider and model are known to be equal at
  // this point, so the choice made from next holds for previous too.
  switch (providerFor(next.aiProvider, next.aiModel)) {
  case Provider::openAI:
    return previous.openaiApiKey != next.openaiApiKey;
  case Provider::compatible:
    return previous.compatibleApiKey != next.compatibleApiKey || previous.compatibleBaseUrl != next.compatibleBaseUrl ||
           previous.compatibleTimeoutSeconds != next.compatibleTimeoutSeconds;
  case Provider::tinker:
    break;
  }
  return previous.tinkerApiKey != next.tinkerApiKey;
}

// MARK: events and links

void AppController::pageDidLoad() {
  // Taking the problem also shows it at most once per load failure, when there is a page to show
  // it.
  if (auto problem = configStore_.takeLoadProblem()) events_.publish(AnalysisError{*problem});
  if (fingerprintProgress_) emit(fingerprintProgressEvent, fingerprintProgress_);
}

void AppController::emit(std::string_view event, const std::optional<json::Value>& payload) {
  events_.publish(PageNotice{std::string(event), payload});
}

void AppController::openURL(const std::string& text) {
  const auto url = parseUrl(text);
  // Text that does not parse, and schemes other than http and https, such as file, are ignored
  // without an error, so a link in the page cannot open local files or other programs' schemes
  // through here.
  if (!url || (url->scheme != "http" && url->scheme != "https")) return;
  if (workspace_) workspace_->openURL(text);
}

} // namespace tunewright
