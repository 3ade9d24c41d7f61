#pragma once

#include "Platform/BackgroundRunner.h"
#include "Platform/Cancellation.h"
#include "Platform/MainQueue.h"
#include "Platform/SoundServer.h"
#include "Platform/Task.h"
#include "Services/Audio/AudioAnalysisService.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tunewright {

/// What a recording of what plays still lacks, first missing first.
enum class RecordingNeed { nothing, ffmpeg, analyzer, soundServer };

/// The page's name for it: "", "ffmpeg", "analyzer", "soundServer".
std::string_view pageName(RecordingNeed need);

/// Whether a recording of what plays can run: ffmpeg there, an analyser
/// there, and the sound server answering. The files are looked at on every
/// call. The sound server is asked on the background runner, never twice at
/// once, and only when its answer is due (at first, after forget(), after a
/// recording failed), since asking costs a connection and up to askLimit;
/// meanwhile the last answer stands, and before the first one the server
/// counts as answering (most desktops have one, and a server that does not
/// answer is named as soon as that is known). Every recording reports here
/// through recorded().
///
/// Main thread only (the thread that runs `queue`); create it with
/// std::make_shared. The question in flight holds it weakly and is cancelled
/// by stop() and by the destructor; the runner and the queue must outlive it.
class RecordingReadiness : public std::enable_shared_from_this<RecordingReadiness> {
public:
  /// How long the sound server may take to answer.
  static constexpr std::chrono::milliseconds askLimit{500};

  /// `server` null: there is none to ask, and a recording is tried anyway.
  RecordingReadiness(std::shared_ptr<const AudioAnalysisService> audio, std::shared_ptr<const SoundServer> server,
                     std::shared_ptr<BackgroundRunner> runner, MainQueue& queue);
  ~RecordingReadiness();
  RecordingReadiness(const RecordingReadiness&) = delete;
  RecordingReadiness& operator=(const RecordingReadiness&) = delete;

  /// At once, from the last answer; asks the sound server in the background
  /// when its answer is due and ffmpeg and an analyser are there.
  RecordingNeed missing();
  /// Makes the sound server's answer due: the next missing() asks again.
  void forget();
  /// Takes in how a recording went: one that ran shows the server answers,
  /// one that failed has it asked again at once.
  void recorded(bool ran);
  /// Called, on the main thread, each time what missing() says of the sound
  /// server changes.
  void onChange(std::function<void()> told) { told_ = std::move(told); }
  /// Cancels the question in flight and asks nothing more; nobody is told
  /// anything after it.
  void stop();

private:
  /// Starts a question unless one is in flight (then another follows it).
  void ask();
  void answered(bool answers);
  static Task<void> question(std::weak_ptr<RecordingReadiness> weak, CancellationToken token);

  std::shared_ptr<const AudioAnalysisService> audio_;
  std::shared_ptr<const SoundServer> server_;
  std::shared_ptr<BackgroundRunner> runner_;
  MainQueue& queue_;
  std::function<void()> told_;
  /// What the server said last; before any answer it counts as answering.
  bool answers_ = true;
  bool due_ = true;
  bool stopped_ = false;
  std::optional<CancellationSource> inFlight_;
};

} // namespace tunewright
