#pragma once

#include "Bridge/BridgeTarget.h"
#include "Models/AppConfig.h"
#include "Models/FingerprintProgress.h"
#include "Models/Json.h"
#include "Models/Models.h"
#include "Models/Provider.h"
#include "Models/TrackFingerprint.h"
#include "Models/TunewrightError.h"
#include "Platform/BackgroundRunner.h"
#include "Platform/Cancellation.h"
#include "Platform/DetectionWakeups.h"
#include "Platform/FileWatch.h"
#include "Platform/MainQueue.h"
#include "Platform/PlatformServices.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Screens.h"
#include "Platform/StartAtLogin.h"
#include "Platform/Task.h"
#include "Platform/Window.h"
#include "Platform/Workspace.h"
#include "Services/AI/AIClient.h"
#include "Services/Audio/AudioAnalysisService.h"
#include "Services/Audio/RecordingReadiness.h"
#include "Services/Cover/CoverFinder.h"
#include "Services/EventBus.h"
#include "Services/Library/MixxxLibrary.h"
#include "Services/Library/PlayedTracks.h"
#include "Services/NowPlaying/Failure.h"
#include "Services/NowPlaying/NowPlayingDetector.h"
#include "Services/ProviderChoice.h"
#include "Services/Settings/ConfigStore.h"
#include "Services/TrackNotifications.h"
#include "Services/Update/UpdateService.h"
#include "Services/Window/WindowModeManager.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tunewright {

/// See AppControllerParts::fingerprint.
using FingerprintKeeping = std::function<void(std::optional<std::string> listenFolders,
                                              std::function<void(const FingerprintProgress&)> report)>;

/// What the controller is built from; every edge to the machine is here, so
/// tests hand in stand-ins.
struct AppControllerParts {
  /// The detection dispatcher; required.
  std::unique_ptr<NowPlayingDetector> nowPlaying;
  /// Switches the ear (naming the track from what the room hears) on or off
  /// as the watcher and the settings say, with the input it records (empty:
  /// the default output's monitor); empty where there is no ear.
  std::function<void(bool on, const std::string& input)> listen;
  /// Keeps the fingerprint index of the listen folders up to date while
  /// listening is on: given the listenFolders setting, a pass in the
  /// background unless one for the same setting ran already, its progress
  /// told to the reporter from any thread; given none, the pass under way
  /// ends at once. Empty: nothing is fingerprinted by itself.
  FingerprintKeeping fingerprint;
  /// Whether rekordbox is present (its window listed, or a process named
  /// "rekordbox"); empty counts as never.
  std::function<bool()> rekordboxPresent;
  /// Opens the page's links; null opens nothing.
  std::shared_ptr<Workspace> workspace;
  AIClientOptions ai;
  AudioAnalysisTools audio;
  /// The platform the version server is asked about, and where it is.
  std::string updatePlatform = "linux";
  UpdateServiceOptions update;
  /// Asks the application to end (the page's Quit); empty does nothing.
  std::function<void()> terminate;
  /// Where the DJ's Mixxx library file (mixxxdb.sqlite) may be; the existing
  /// one written last is read. Empty: no library.
  std::vector<std::filesystem::path> mixxxLibrary;
  /// The wall clock that tells what was played lately; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> now;
  /// The platform's words (media session, capture), for the page and the AI.
  PlatformTexts texts;
  /// Changes that bring the watcher's next pass forward; null: it only polls.
  std::shared_ptr<DetectionWakeups> wakeups;
  /// Whether the desktop starts Tunewright at login; null: this desktop
  /// cannot (the setting reads off).
  std::shared_ptr<StartAtLogin> startAtLogin;
  /// Tells when the settings file changes; null: a change from outside is read at the next start.
  std::shared_ptr<FileWatch> fileWatch;
  /// The DJ programs and players that run now, for the first page; empty: none are named.
  std::function<std::vector<std::string>()> runningPrograms;
  /// The desktop's notification area; null: nothing is shown there.
  std::shared_ptr<DesktopNotifier> notifier;
  /// Finds the covers of the tracks on air; null: no covers.
  std::shared_ptr<const CoverFinder> covers;
  /// The sound server recordings go through, asked whether it answers; null:
  /// none to ask (recordings are tried).
  std::shared_ptr<const SoundServer> soundServer;
  /// Detection passes run on the background runner, so the main thread never
  /// waits for one; off, they run inline (the virtual-clock tests).
  bool detectInBackground = false;
};

/// Everything one suggestion run reads, owned (or shared) by the run itself:
/// whoever started it may go while it runs.
struct SuggestionJob {
  AppConfig config;        ///< the settings when the run began
  ProviderChoice provider; ///< the AI those settings choose, with its key
  PlatformTexts texts;
  std::shared_ptr<const AudioAnalysisService> audio;
  std::shared_ptr<AIClient> ai;
  std::shared_ptr<MixxxLibrary> library; ///< never null; present() says whether there is one
  PlayedTracks playedTracks;
  std::function<std::chrono::system_clock::time_point()> now;
  /// Where the recording, the analysis and the library reading run.
  std::shared_ptr<BackgroundRunner> background;
  /// Told how the recording went; null: nobody is.
  std::shared_ptr<RecordingReadiness> readiness;
  /// Whether the run records and analyses what plays; off when the track's
  /// tempo and key were already looked for.
  bool recordAudio = true;
};

/// The suggestion flow for one detected track: optional audio analysis (on a
/// worker thread, when the job records; a tempo or key it did not find keeps
/// the detected one, and only "always" replaces one the source gave),
/// then the AI request (suspending), whose recommendations get their library
/// mark. Without an API key, or when the provider is unavailable, fitting
/// tracks of the library answer instead, if it has any. Cancelling `token`
/// ends the recording's and the analyser's children and the exchange, and the
/// flow ends with CancelledError even when its work had finished a moment before.
Task<VisionResult> runSuggestion(SuggestionJob job, NowPlayingTrack track, CancellationToken token);

/// The usual rekordbox probe: the desktop lists rekordbox, or a process of
/// that name runs (asked of the environment's process table).
std::function<bool()> rekordboxProbe(const DetectionEnvironment& environment);

/// The parts over this process's desktop: the standard readers asking
/// `services` (shared with them), the rekordbox probe and the URL opener.
/// The ear, where the program has one: what it hears (the dispatcher's last
/// source) and its switch, with the input it records (empty: the default
/// output's monitor).
struct EarHooks {
  std::function<std::optional<NowPlayingTrack>()> heard;
  std::function<void(bool on, const std::string& input)> enable;
  /// Keeps the index it names tracks from up to date (AppControllerParts::fingerprint).
  FingerprintKeeping fingerprint;
};

AppControllerParts platformParts(const PlatformServices& services, EarHooks ear = {});

/// The coordinator of the application: it owns the detection dispatcher, the
/// AI client, the audio service and the update service, answers the bridge's
/// methods (BridgeTarget), runs the detection watcher, decides when a track
/// changed or stopped, starts the suggestion job for a new track and
/// publishes what happened on its event bus, where the outputs listen.
///
/// Main thread only (the thread that runs `queue`), except `metadata` and
/// `sourceLabel`, which are pure. Create it with
/// std::make_shared: the watcher and the suggestion task hold it weakly and
/// end by themselves once it is gone. `configStore` and `queue` must outlive it.
class AppController : public BridgeTarget, public std::enable_shared_from_this<AppController> {
public:
  /// The watcher's pause between two detection passes.
  static constexpr MainQueue::Duration watchInterval{1500};
  /// How long a reported change waits for more before its pass: a burst of
  /// changes makes one pass, and passes for changes are at least this far apart.
  static constexpr MainQueue::Duration wakeDebounce{100};

  AppController(ConfigStore& configStore, MainQueue& queue, AppControllerParts parts);
  ~AppController() override;
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  /// Where the controller's events go: a new track (to whoever listens
  /// first, before the page: the outputs it may ask at once), its end (also
  /// when the watcher stops), suggestions, errors for the user, the settings
  /// after every successful save. The desktop's notifications listen here too.
  EventBus& events() { return events_; }
  using PlayedTracks = tunewright::PlayedTracks;
  void setPlayedTracks(PlayedTracks played) { playedTracks_ = std::move(played); }

  /// A copy of the current settings.
  AppConfig currentSettings() override;
  /// Refuses listen folders changed to name a folder that is not there (or a
  /// relative path); folders already saved are not checked again, so a music
  /// drive unplugged for now keeps every other setting savable.
  void checkSettings(const AppConfig& config) override;
  /// Stores `config` (the store normalizes it) after checkSettings and reacts: automatic
  /// suggestions off end the suggestion task (the watcher goes on); switched on, or a change of what shapes
  /// recommendations (model, count, tolerance, the model's key), forget the
  /// announced track so the next poll announces it again with a fresh
  /// suggestion. Throws the store's error, changing nothing else.
  void saveSettings(const AppConfig& config) override;
  /// Reads the settings file again (a change saved from outside, such as
  /// `tunewright config set`) and, when the record changed, reacts as to a
  /// save, its SettingsChanged event marked as from outside.
  void reloadSettings();
  bool startsWithDesktop() override;
  void setStartWithDesktop(bool on) override;
  /// Starts following the settings file through the parts' file watch: each
  /// change runs `reloadSettings` on the queue. Without a watch, nothing.
  void followSettingsFile();

  /// Polls the detector every 1.5 seconds until stopped; does nothing while it runs.
  void startNowPlayingWatcher() override;
  /// Ends the watcher, the search for the track's tempo and key and the
  /// suggestion task and forgets the announced track,
  /// without telling the page (TrackStopped with watcherEnded).
  void stopNowPlayingWatcher();
  bool isWatching() const { return watchTask_.has_value(); }

  /// Hands `text` to the desktop if it parses as an http or https URL.
  void openURL(const std::string& text) override;

  /// Runs the update check on a thread of its own; the main thread goes on meanwhile.
  Task<UpdateInfo> checkForUpdate() override;

  /// Readiness: a key for the model's provider; whether a recording can run
  /// (ffmpeg, an analyser, the sound server's last answer), at once: a
  /// question to the server due then runs in the background, and a changed
  /// answer is published as "tunewright:state-changed".
  AppState getState() override;
  /// One suggestion run for the track on air, without events; fails with a
  /// bridgeError carrying the message for the user.
  Task<VisionResult> suggestTracks() override;
  /// Ends the suggestion runs under way, the page's and the automatic one;
  /// a cancelled run of the page's fails with "Suggestions cancelled".
  void cancelSuggestions() override;
  /// The settings' model list and test of an OpenAI-compatible server
  /// (AppControllerProviders.cpp); the draft's own key and address are used.
  Task<std::vector<std::string>> listModels(AppConfig draft) override;
  Task<ProviderTest> testProvider(AppConfig draft) override;

  /// The cover of the track on air as a data: URL; none while there is none.
  std::optional<std::string> coverDataUrl() override;

  /// Window operations (see "the main window" below); nothing happens without a window.
  void restoreFromCompact() override;
  void bringToFront() override;
  void minimize() override;
  /// Runs the `terminate` part.
  void terminate() override;

  /// The page has loaded: a settings file that could not be read at launch is
  /// reported to it once, as an analysis error, and a page loaded again is told
  /// the background fingerprinting's last progress.
  void pageDidLoad();

  /// Sends a notice to the page (compact mode, About) through the events.
  void emit(std::string_view event, const std::optional<json::Value>& payload = std::nullopt);

  /// The detected track as the page and the AI see it; `texts` names a
  /// detection the reader left empty.
  static TrackMetadata metadata(const NowPlayingTrack& track, const PlatformTexts& texts);
  /// The VisionResult source: a label chosen by the reader's evidence, then the provider.
  static std::string sourceLabel(std::string_view detection, Provider provider, const PlatformTexts& texts);
  /// The label chosen by the reader's evidence alone ("Mixxx Current Track + "),
  /// the platform's media-session prefix for its own label and any other.
  static std::string sourcePrefix(std::string_view detection, const PlatformTexts& texts);
  /// Whether a failed AI request is the provider's fault (no answer, 401, 408,
  /// 429, 5xx), so that picks from the library may stand in.
  static bool providerUnavailable(const std::exception_ptr& failure);
  static bool recommendationSettingsChanged(const AppConfig& previous, const AppConfig& next);

  // MARK: the main window

  /// Compact mode for the main window; lives as long as the controller.
  WindowModeManager& windowMode() { return *windowMode_; }
  /// How the application's window titled `title` is found when the main window
  /// is not at hand; empty finds none.
  void setWindowLookup(std::function<std::shared_ptr<Window>(std::string_view title)> lookup);
  /// Once, right after the window and its web view exist: keeps the window
  /// weakly, applies the saved frame (centred when none is saved or when less
  /// than 120 × 120 of it is on any of `screens`, then saved), floats it, brings
  /// it forward and starts compact mode, whose changes are emitted as
  /// "tunewright:compact-mode" with the minimum size dropped to 0 × 0 while compact.
  void configureWindow(std::shared_ptr<Window> window, const Screens& screens);
  /// When the window is about to close: stops compact mode and the watcher and
  /// saves the normal frame (never the bubble); a failed save is ignored.
  void shutdown(Window& window);
  // restoreFromCompact(): compact mode's restore.
  // bringToFront(): shows, floats and focuses the main window (else the window titled "Tunewright").
  // minimize(): iconifies the window titled "Tunewright", if there is one.

  /// The suggestion flow (runSuggestion) for one detected track, on a job
  /// made now from the current settings: it uses nothing of the controller,
  /// which may go while it runs.
  Task<VisionResult> analyzeNowPlaying(NowPlayingTrack track, CancellationToken token = {});

private:
  /// For a track on air without a tempo or key (or any, with "always"): the
  /// library's values at once when it holds the track, else a recording of
  /// what plays, analysed in the background; each find is announced as
  /// TrackUpdated. Then the automatic suggestions, with what was found.
  static Task<void> findTempoAndKey(std::weak_ptr<AppController> weak, NowPlayingTrack track, std::string fingerprint,
                                    CancellationToken token);
  /// Publishes TrackUpdated for the track on air, known better now.
  void announceUpdate(const NowPlayingTrack& track, std::string_view note);
  /// The automatic suggestion task for the track on air, if the settings want one.
  void startSuggestions(const NowPlayingTrack& track, const std::string& fingerprint);
  static Task<void> watch(std::weak_ptr<AppController> weak, MainQueue& queue, CancellationToken token);
  static Task<void> suggest(std::weak_ptr<AppController> weak, NowPlayingTrack track, std::string fingerprint,
                            CancellationToken token);

  /// Looks for the new track's cover off the main thread; once found, and the
  /// track still on air, the on-air observer, the page ("tunewright:cover-changed")
  /// and the track's notification get it.
  void lookUpCover(const NowPlayingTrack& track, const std::string& fingerprint);
  static Task<void> showCover(std::weak_ptr<AppController> weak, NowPlayingTrack track, std::string fingerprint,
                              CancellationToken token);

  /// One detection pass: on the background runner or inline (see the parts).
  Task<Detection> detect(CancellationToken token);
  /// The pass's outcome; a miss ends the track only on a timed pass.
  void handlePass(std::optional<NowPlayingTrack> track, int& misses, bool timed);
  void noteAccessibilityDenied(const std::string& message);
  /// A pass that failed for another reason: logged, once while the reason stays the same.
  void notePassFailure(const FailureReport& report);
  void handleTrackChange(const NowPlayingTrack& track);
  void handleTrackStopped();
  void forgetAnnouncedTrack();
  void reactToSettings(const AppConfig& previous, const AppConfig& next, bool fromOutside);
  /// Switches the ear and the background fingerprinting as `config` says.
  void listenAs(const AppConfig& config);
  bool rekordboxPresent() const;
  void endOnDemandRun(const CancellationSource& run);
  SuggestionJob suggestionJob(const NowPlayingTrack& track) const;

  PlatformTexts texts_;
  ConfigStore& configStore_;
  MainQueue& queue_;
  std::unique_ptr<NowPlayingDetector> nowPlaying_;
  std::function<bool()> rekordboxPresent_;
  std::function<std::vector<std::string>()> runningPrograms_;
  std::shared_ptr<Workspace> workspace_;
  std::shared_ptr<AIClient> aiClient_;
  std::shared_ptr<const AudioAnalysisService> audio_;
  /// Whether a recording can run; the sound server is asked again after a
  /// settings save and after a recording failed. Shared with the suggestion
  /// jobs, stopped with the controller.
  std::shared_ptr<RecordingReadiness> readiness_;
  UpdateService updateService_;
  std::function<void()> terminate_;
  std::shared_ptr<MixxxLibrary> library_;
  PlayedTracks playedTracks_;
  std::function<std::chrono::system_clock::time_point()> now_;
  std::shared_ptr<DetectionWakeups> wakeups_;
  std::shared_ptr<FileWatch> fileWatch_;
  std::shared_ptr<StartAtLogin> startAtLogin_;
  FileWatch::Subscription settingsFileWatch_;
  bool detectInBackground_ = false;
  /// Detection passes and the update check; after nowPlaying_ and
  /// updateService_, so its threads are joined before they go.
  BackgroundRunner background_;
  /// Shared with the suggestion jobs, which may outlive the controller.
  std::shared_ptr<BackgroundRunner> jobRunner_;
  EventBus events_;
  TrackNotifications notifications_;
  EventBus::Subscription notifying_; ///< notifications_ hearing events_
  std::shared_ptr<const CoverFinder> covers_;
  std::shared_ptr<const CoverImage> cover_; ///< of the track on air; main thread only
  std::optional<CancellationSource> coverTask_;

  std::optional<CancellationSource> watchTask_;
  std::function<void(bool on, const std::string& input)> listen_;
  FingerprintKeeping fingerprint_;
  /// What the page was last told of the fingerprinting; main thread only.
  std::optional<json::Value> fingerprintProgress_;
  std::optional<CancellationSource> analysisTask_;
  /// The search for the track on air's tempo and key; ends with the track.
  std::optional<CancellationSource> findTask_;
  /// The track on air with the tempo and key found for it; main thread only.
  std::optional<NowPlayingTrack> found_;
  /// The page's own suggestion runs (suggestTracks) under way; main thread only.
  std::vector<CancellationSource> onDemandRuns_;
  std::string lastTrack_;
  std::string lastAccessibilityNotice_;
  std::string lastPassFailure_;
  std::mutex stateLock_; ///< guards lastTrack_, the two notes before and cancelling analysisTask_

  std::weak_ptr<Window> mainWindow_;
  std::function<std::shared_ptr<Window>(std::string_view title)> windowLookup_;
  std::shared_ptr<WindowModeManager> windowMode_ = std::make_shared<WindowModeManager>(queue_);
};

/// The error the page is shown: domain "Tunewright", code 1, `message` as its text.
TunewrightError bridgeError(std::string message);

} // namespace tunewright
