#pragma once

#include "Services/CaptureSettings.h"
#include "Services/EssentiaFeatures.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tunewright {

/// Where the service finds its tools. The defaults are the real locations;
/// tests put stand-ins in their place.
struct AudioAnalysisTools {
  /// Tried in order; the first executable file is the ffmpeg used.
  std::vector<std::filesystem::path> ffmpegLocations = CaptureSettings::ffmpegLocations();
  /// Looks the extractor's names up on PATH.
  std::filesystem::path searchTool = "/usr/bin/which";
};

/// Listens to what is playing: records 15 seconds of system audio with ffmpeg
/// and runs the Essentia music extractor on it. Both tools are child processes.
///
/// No state between calls; thread-safe. Every operation blocks until its child
/// processes end, with no time limit. Failures of the service's own checks are
/// TunewrightError (code 1); system and JSON parser errors pass through.
class AudioAnalysisService {
public:
  static constexpr const char* extractorOverrideVariable = "ESSENTIA_EXTRACTOR";

  explicit AudioAnalysisService(AudioAnalysisTools tools = {});

  /// A non-empty ESSENTIA_EXTRACTOR naming an executable file, as it is; else
  /// the search tool's trimmed answer for "essentia_streaming_extractor_music",
  /// then for "essentia_streaming_extractor_music.exe"; else none.
  std::optional<std::string> extractorPath() const;

  /// Records the candidate devices in order until one leaves a non-empty file
  /// at `outputPath`. Throws "ffmpeg is not installed" when no ffmpeg location
  /// is executable, and "system audio capture requires ffmpeg and a loopback
  /// device such as BlackHole" when every device fails.
  void captureLoopback(const std::filesystem::path& outputPath) const;

  /// Records into a fresh "tunewright-audio-<uuid>" folder of the temporary
  /// folder, runs the extractor and reads its "features.json". The folder is
  /// removed on every outcome. Throws "Essentia extractor is not installed"
  /// (before recording), the capture's errors, "run Essentia: exit N (output)",
  /// or the system's or parser's error.
  Features analyze() const;

private:
  AudioAnalysisTools tools_;
};

} // namespace tunewright
