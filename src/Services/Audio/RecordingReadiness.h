#pragma once

#include "Platform/SoundServer.h"
#include "Services/Audio/AudioAnalysisService.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace tunewright {

/// What a recording of what plays still lacks, first missing first.
enum class RecordingNeed { nothing, ffmpeg, analyzer, soundServer };

/// The page's name for it: "", "ffmpeg", "analyzer", "soundServer".
std::string_view pageName(RecordingNeed need);

/// Whether a recording of what plays can run: ffmpeg there, an analyser
/// there, and the sound server answering. The files are looked at on every
/// call; the sound server is asked only while its answer is not known (at
/// first, after forget(), after a recording failed), since asking costs a
/// connection. Thread-safe.
class RecordingReadiness {
public:
  /// How long the sound server may take to answer.
  static constexpr std::chrono::milliseconds askLimit{500};

  /// `server` null: there is none to ask, and a recording is tried anyway.
  RecordingReadiness(std::shared_ptr<const AudioAnalysisService> audio, std::shared_ptr<const SoundServer> server)
      : audio_(std::move(audio)), server_(std::move(server)) {}

  /// Blocks while the sound server is asked (at most askLimit).
  RecordingNeed missing();
  /// Forgets the sound server's answer: the next missing() asks again.
  void forget();
  /// Takes in how a recording went: one that ran shows the server answers,
  /// one that failed has it asked again (blocking, as missing()). Returns
  /// whether the answer changed from one known before.
  bool recorded(bool ran);

private:
  bool ask();

  std::shared_ptr<const AudioAnalysisService> audio_;
  std::shared_ptr<const SoundServer> server_;
  std::mutex lock_;
  std::optional<bool> answers_;
};

} // namespace tunewright
