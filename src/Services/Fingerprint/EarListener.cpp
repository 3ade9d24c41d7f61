#include "Services/Fingerprint/EarListener.h"

#include "Platform/ChildProcess.h"
#include "Platform/SystemLog.h"
#include "Services/Audio/CaptureSettings.h"
#include "Services/Fingerprint/BackgroundFingerprinting.h"
#include "Services/Fingerprint/FingerprintIndexFile.h"
#include "Services/Fingerprint/Fingerprinter.h"

#include <cstring>
#include <unistd.h>

namespace tunewright {

EarListener::EarListener(Options options) : options_(std::move(options)) {}

std::shared_ptr<EarListener> EarListener::ofThisMachine() {
  Options options;
  options.ffmpegLocations = CaptureSettings::ffmpegLocations();
  options.devices = CaptureSettings::candidateDevicesFromEnvironment();
  try {
    options.index = FingerprintIndexFile::defaultLocation();
  } catch (const std::exception&) {
    return nullptr;
  }
  return std::make_shared<EarListener>(std::move(options));
}

EarListener::~EarListener() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    if (recording_) recording_->cancel();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void EarListener::setEnabled(bool on) {
  {
    std::lock_guard lock(mutex_);
    if (enabled_ == on) return;
    enabled_ = on;
    // The thread comes with the first switch on: a one-shot command never starts it.
    if (on && !thread_.joinable()) thread_ = std::thread([this] { listen(); });
    if (!on) {
      state_ = {};
      if (recording_) recording_->cancel();
    }
  }
  changed_.notify_all();
}

std::optional<NowPlayingTrack> EarListener::heard() {
  std::lock_guard lock(mutex_);
  const bool wasResting = std::chrono::steady_clock::now() - lastAsked_ > options_.restAfter;
  lastAsked_ = std::chrono::steady_clock::now();
  if (wasResting) changed_.notify_all();
  if (!enabled_ || !state_.onAir) return std::nullopt;
  NowPlayingTrack track;
  track.title = state_.onAir->track.title;
  track.artist = state_.onAir->track.artist;
  track.source = "Your music";
  track.detection = "Heard in your music";
  return track;
}

void EarListener::reloadIndexIfChanged() {
  std::error_code error;
  const auto stamp = std::filesystem::last_write_time(options_.index, error);
  if (error) {
    index_.reset();
    return;
  }
  if (index_ && stamp == indexStamp_) return;
  // The old index goes first: a large one is never held twice.
  index_.reset();
  try {
    index_ = std::make_shared<const FingerprintIndex>(FingerprintIndexFile::load(options_.index));
    indexStamp_ = stamp;
  } catch (const std::exception& failure) {
    SystemLog::line(std::string("Tunewright: listening without an index: ") + failure.what());
    index_.reset();
    indexStamp_ = stamp;
  }
}

std::optional<std::vector<int16_t>> EarListener::record(const CancellationToken& token) {
  std::filesystem::path ffmpeg;
  for (const auto& location : options_.ffmpegLocations)
    if (access(location.c_str(), X_OK) == 0) ffmpeg = location;
  if (ffmpeg.empty()) return std::nullopt;
  ChildProcess::Options child;
  child.cancel = token;
  child.timeout = std::chrono::seconds(options_.recordSeconds + 10);
  for (const std::string& device : options_.devices) {
    const auto result = ChildProcess::run(
        ffmpeg, CaptureSettings::ffmpegRawArguments(device, options_.recordSeconds, Fingerprinter::frameSampleRate),
        child);
    if (!result.succeeded() || result.standardOutput.size() < sizeof(int16_t)) continue;
    std::vector<int16_t> samples(result.standardOutput.size() / sizeof(int16_t));
    std::memcpy(samples.data(), result.standardOutput.data(), samples.size() * sizeof(int16_t));
    return samples;
  }
  return std::nullopt;
}

void EarListener::listen() {
  for (;;) {
    CancellationToken token;
    {
      std::unique_lock lock(mutex_);
      // Rest while off, and while no pass reaches the ear (a source before it names the track).
      changed_.wait_for(lock, std::chrono::milliseconds(500), [&] {
        return ending_ || (enabled_ && std::chrono::steady_clock::now() - lastAsked_ <= options_.restAfter);
      });
      if (ending_) return;
      if (!enabled_ || std::chrono::steady_clock::now() - lastAsked_ > options_.restAfter) continue;
      recording_.emplace();
      token = recording_->token();
    }
    reloadIndexIfChanged();
    std::optional<Identification> heard;
    bool recorded = false;
    try {
      if (index_ && index_->size() > 0) {
        if (const auto samples = record(token)) {
          recorded = true;
          heard = TrackIdentifier::identify(*index_, *samples);
        }
      }
    } catch (const CancelledError&) {
      // Turned off or ending: the state was cleared by whoever cancelled.
    } catch (const std::system_error& failure) {
      SystemLog::line(std::string("Tunewright: listening cannot record: ") + failure.what());
    }
    std::unique_lock lock(mutex_);
    recording_.reset();
    if (token.isCancelled()) continue;
    if (recorded) {
      EarSmoothing::step(state_, heard);
      continue;
    }
    // No index, no ffmpeg or no sound server: nothing is heard, and the next try waits.
    state_ = {};
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return ending_ || !enabled_; });
  }
}

EarHooks earOfThisMachine() {
  auto ear = EarListener::ofThisMachine();
  if (!ear) return {};
  return {[ear] { return ear->heard(); }, [ear](bool on) { ear->setEnabled(on); }, fingerprintingOfThisMachine()};
}

} // namespace tunewright
