#pragma once

#include "Models/Models.h"
#include "Platform/AudioCapture.h"
#include "Platform/Cancellation.h"
#include "Services/AppController.h"
#include "Services/Fingerprint/EarSmoothing.h"
#include "Services/Fingerprint/ListeningWindow.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tunewright {

class FingerprintIndex;

/// Names the track on air from what the room hears, for setups whose software
/// tells nothing: while it is on and the dispatcher keeps asking it (no source
/// before it named a track), it records the default output's monitor (or the
/// chosen input) without a break, looks the last 10 s up in the fingerprint
/// index every 2.5 s (ListeningWindow), and holds what EarSmoothing keeps on
/// air; where the last 10 s do not name the track on air, the last 30 s may
/// still hold it (a transition, its louder track disturbed by the other).
/// The samples stay in memory: nothing is kept on disk and nothing leaves the
/// machine. Thread-safe: heard() from any thread; the recording runs on a
/// thread of its own, started when it is first switched on and ended at once
/// by the destructor.
class EarListener {
public:
  struct Options {
    std::vector<std::filesystem::path> ffmpegLocations;
    AudioCapture capture; ///< how ffmpeg records this platform's sound
    /// A device tried before the chosen input (or the default output's monitor).
    std::optional<std::string> deviceOverride;
    std::filesystem::path index; ///< the fingerprint index file, read again when it changes
    /// Not asked for this long: a source before it names the track, so it rests.
    std::chrono::milliseconds restAfter{4000};
  };

  explicit EarListener(Options options);
  /// The ear of this machine: its ffmpeg, the platform's `capture`, the
  /// device override of the environment, the index in the data folder. None
  /// without a data folder.
  static std::shared_ptr<EarListener> ofThisMachine(const AudioCapture& capture);
  ~EarListener();
  EarListener(const EarListener&) = delete;
  EarListener& operator=(const EarListener&) = delete;

  /// On: recording starts with the next ask, of `input` (a sound server's
  /// source; empty: the default output's monitor). Off: the recording ends at
  /// once and nothing is on air. Another input while on starts over with it.
  void setEnabled(bool on, const std::string& input = {});

  /// The track heard on air (detection "Heard in your music"), or none. Each
  /// call counts as an ask.
  std::optional<NowPlayingTrack> heard();

private:
  void listen();
  /// Records until cancelled or the device fails; whether any sound came.
  bool record(const std::string& device, const CancellationToken& token);
  void hear(ListeningWindow::Hop hop);
  bool resting() const; // mutex_ held
  void reloadIndexIfChanged();

  Options options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool enabled_ = false;                              // guarded by mutex_
  std::string input_;                                 // guarded by mutex_
  bool ending_ = false;                               // guarded by mutex_
  std::chrono::steady_clock::time_point lastAsked_{}; // guarded by mutex_
  EarState state_;                                    // guarded by mutex_
  std::chrono::steady_clock::time_point lastHop_{};   // guarded by mutex_
  std::optional<CancellationSource> recording_;       // guarded by mutex_
  std::shared_ptr<const FingerprintIndex> index_;     // the listening thread's own
  std::filesystem::file_time_type indexStamp_{};
  std::thread thread_;
};

/// The controller's hooks to the ear of this machine (EarListener::ofThisMachine);
/// none without one. The hooks share the ear: it lives as long as they do.
EarHooks earOfThisMachine(const AudioCapture& capture);

} // namespace tunewright
