#include "Services/Fingerprint/EarListener.h"

#include "Platform/ChildProcess.h"
#include "Platform/SystemLog.h"
#include "Services/Audio/CaptureSettings.h"
#include "Services/Fingerprint/BackgroundFingerprinting.h"
#include "Services/Fingerprint/FingerprintIndexFile.h"
#include "Services/Fingerprint/Fingerprinter.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace tunewright {
namespace {

// Without a hop for this long the recording has stalled (a sound server gone
// quiet): what it named last is no longer on air.
constexpr std::chrono::seconds staleAfter{10};

} // namespace

EarListener::EarListener(Options options) : options_(std::move(options)) {}

std::shared_ptr<EarListener> EarListener::ofThisMachine(const AudioCapture& capture) {
  Options options;
  options.ffmpegLocations = CaptureSettings::ffmpegLocations();
  options.capture = capture;
  if (const char* device = std::getenv(CaptureSettings::deviceOverrideVariable)) options.deviceOverride = device;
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

void EarListener::setEnabled(bool on, const std::string& input) {
  {
    std::lock_guard lock(mutex_);
    if (enabled_ == on && (!on || input_ == input)) return;
    enabled_ = on;
    input_ = input;
    // The thread comes with the first switch on: a one-shot command never starts it.
    if (on && !thread_.joinable()) thread_ = std::thread([this] { listen(); });
    state_ = {};
    if (recording_) recording_->cancel();
  }
  changed_.notify_all();
}

bool EarListener::resting() const { return std::chrono::steady_clock::now() - lastAsked_ > options_.restAfter; }

std::optional<NowPlayingTrack> EarListener::heard() {
  std::lock_guard lock(mutex_);
  const bool wasResting = resting();
  lastAsked_ = std::chrono::steady_clock::now();
  if (wasResting) changed_.notify_all();
  if (!enabled_ || !state_.onAir || lastAsked_ - lastHop_ > staleAfter) return std::nullopt;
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

void EarListener::hear(ListeningWindow::Hop hop) {
  std::optional<Identification> expected;
  {
    std::lock_guard lock(mutex_);
    // Off or resting: the recording ends here, the listening loop waits.
    if (!enabled_ || resting()) {
      if (recording_) recording_->cancel();
      return;
    }
    lastHop_ = std::chrono::steady_clock::now();
    if (!hop.silent && hop.query.empty()) return; // too little sound yet
    expected = state_.onAir;
  }
  reloadIndexIfChanged();
  EarQuery query{std::nullopt, hop.silent, hop.startsAt, hop.full};
  if (!hop.silent && index_)
    query.named = TrackIdentifier::identify(*index_, hop.query, expected ? &*expected : nullptr);
  // In a transition the short window may not be enough: the track on air
  // holds when the longer one still carries it at its speed.
  constexpr size_t longerBy = 5 * Fingerprinter::frameSampleRate;
  if (!query.named && expected && index_ && hop.longQuery.size() >= hop.query.size() + longerBy) {
    query.named = TrackIdentifier::confirm(*index_, hop.longQuery, *expected);
    query.startsAt = hop.longStartsAt;
  }
  std::lock_guard lock(mutex_);
  EarSmoothing::step(state_, query);
}

bool EarListener::record(const std::string& device, const CancellationToken& token) {
  std::filesystem::path ffmpeg;
  for (const auto& location : options_.ffmpegLocations)
    if (access(location.c_str(), X_OK) == 0) ffmpeg = location;
  if (ffmpeg.empty()) return false;
  ListeningWindow window({});
  bool recorded = false;
  std::string bytes; // an odd byte waits for its pair
  std::vector<int16_t> samples;
  ChildProcess::Options child;
  child.cancel = token;
  child.onOutput = [&](std::string_view output) {
    recorded = true;
    bytes.append(output);
    samples.resize(bytes.size() / sizeof(int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    bytes.erase(0, samples.size() * sizeof(int16_t));
    window.add(samples);
    while (window.ready()) hear(window.hop());
  };
  const auto result = ChildProcess::run(
      ffmpeg, CaptureSettings::ffmpegRawArguments(options_.capture, device, 0, Fingerprinter::frameSampleRate), child);
  if (!result.succeeded() && recorded)
    SystemLog::line("Tunewright: listening to " + device + " ended: " + result.standardError);
  return recorded;
}

void EarListener::listen() {
  for (;;) {
    CancellationToken token;
    std::string input;
    {
      std::unique_lock lock(mutex_);
      // Rest while off, and while no pass reaches the ear (a source before it names the track).
      changed_.wait_for(lock, std::chrono::milliseconds(500), [&] { return ending_ || (enabled_ && !resting()); });
      if (ending_) return;
      if (!enabled_ || resting()) continue;
      // What was on air before a rest may be gone: the room is heard afresh.
      state_ = {};
      recording_.emplace();
      token = recording_->token();
      input = input_;
    }
    reloadIndexIfChanged();
    try {
      if (index_ && index_->size() > 0) {
        for (const std::string& device :
             CaptureSettings::candidateDevices(options_.capture, options_.deviceOverride, input))
          if (record(device, token)) break;
      }
    } catch (const CancelledError&) {
      // Turned off, another input, resting or ending: whoever cancelled saw to the state.
    } catch (const std::system_error& failure) {
      SystemLog::line(std::string("Tunewright: listening cannot record: ") + failure.what());
    }
    std::unique_lock lock(mutex_);
    recording_.reset();
    if (token.isCancelled()) continue;
    // No index, no ffmpeg, no sound server, or the recording ended: nothing is heard, and the next try waits.
    state_ = {};
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return ending_ || !enabled_; });
  }
}

EarHooks earOfThisMachine(const AudioCapture& capture) {
  auto ear = EarListener::ofThisMachine(capture);
  if (!ear) return {};
  return {[ear] { return ear->heard(); }, [ear](bool on, const std::string& input) { ear->setEnabled(on, input); },
          fingerprintingOfThisMachine()};
}

} // namespace tunewright
