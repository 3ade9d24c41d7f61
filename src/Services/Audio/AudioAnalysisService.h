#pragma once

#include "Platform/Cancellation.h"
#include "Platform/ChildProcess.h"
#include "Services/Audio/CaptureSettings.h"
#include "Services/Audio/EssentiaFeatures.h"

#include <chrono>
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
  /// How ffmpeg records this platform's sound; empty: no device records.
  AudioCapture capture;
  /// The error when no device records: the platform's words for its loopback (PlatformTexts).
  std::string captureFailure;
  /// Looks the extractor's names up on PATH.
  std::filesystem::path searchTool = "/usr/bin/which";
  /// Our own analyser, used when Essentia's extractor is not found; by
  /// default the one installed beside this program.
  std::optional<std::filesystem::path> analyzer = besideThisProgram("tunewright-analyzer");
  /// How long an analyser (or a decoding ffmpeg) may run; past it its whole
  /// process group is killed. A recording may take its length plus `captureMargin`.
  std::chrono::milliseconds analysisLimit{std::chrono::seconds(120)};
  std::chrono::milliseconds captureMargin{std::chrono::seconds(10)};
  /// The most audio the analysers read (tunewright-analyzer refuses more): a
  /// file is decoded no further than this and one second, which tells a
  /// longer file from one of just this length.
  double longestSeconds = 20 * 60;

  /// `name` in the folder of this process's executable; none when that is unknown.
  static std::optional<std::filesystem::path> besideThisProgram(const std::string& name);
};

/// The program that analyses a recording, and the name the user is told.
struct AudioAnalyzer {
  std::string name; ///< "Essentia" or "tunewright-analyzer"
  std::filesystem::path program;
};

/// Listens to what is playing: records 15 seconds of system audio with ffmpeg
/// and runs a music analyser on it: Essentia's extractor when installed, else
/// our own tunewright-analyzer. Both tools are child processes, each bounded
/// in time; a work folder is private to the user (0700, the recording 0600).
///
/// No state between calls but this: copies of a service record one at a time
/// and analyse one at a time (a recording waits until the one before is
/// gone). Thread-safe. Every operation blocks until its child processes end
/// (so callers keep it off the main thread). Each takes a token: once it is
/// cancelled the running child is told to end and the call raises
/// CancelledError at once (its work folder removed). Failures of the
/// service's own checks are TunewrightError (code 1); system and JSON parser
/// errors pass through.
class AudioAnalysisService {
public:
  static constexpr const char* extractorOverrideVariable = "ESSENTIA_EXTRACTOR";

  explicit AudioAnalysisService(AudioAnalysisTools tools = {});

  /// A non-empty ESSENTIA_EXTRACTOR naming an executable file, as it is; else
  /// the search tool's trimmed answer for "essentia_streaming_extractor_music",
  /// then for "essentia_streaming_extractor_music.exe"; else none.
  std::optional<std::string> extractorPath() const;

  /// Whether an ffmpeg to record with is there (one of the locations is executable).
  bool canRecord() const;

  /// The extractor when found, else our analyser when it is an executable file.
  std::optional<AudioAnalyzer> analyzer() const;

  /// Records the candidate devices in order until one leaves a non-empty file
  /// at `outputPath`. Throws "ffmpeg is not installed" when no ffmpeg location
  /// is executable, "system audio capture requires ffmpeg and a loopback
  /// device such as BlackHole" when every device fails, and a message saying
  /// so when ffmpeg had to be stopped.
  void captureLoopback(const std::filesystem::path& outputPath, const CancellationToken& token = {}) const;

  /// Records into a fresh "tunewright-audio-<uuid>" folder of the temporary
  /// folder, runs the analyser and reads its "features.json". The folder is
  /// removed on every outcome. Throws "no audio analyzer is installed"
  /// (before recording), the capture's errors, "run NAME: exit N (output)",
  /// "run NAME: stopped after S seconds", or the system's or parser's error.
  Features analyze(const CancellationToken& token = {}) const;

  /// The same for an audio file of any format ffmpeg reads, from `start`
  /// seconds for `duration` seconds when given (else the whole file): ffmpeg
  /// decodes it to a stereo 44.1 kHz WAV in a work folder. Throws "ffmpeg
  /// cannot decode FILE: reason" besides the errors of analyze().
  Features analyzeFile(const std::filesystem::path& file, std::optional<double> start = std::nullopt,
                       std::optional<double> duration = std::nullopt, const CancellationToken& token = {}) const;

  /// Removes "tunewright-audio-*" folders of this user in the temporary folder
  /// that no running call can still use (older than `age`); at start-up.
  static void removeStaleWorkFolders(std::chrono::minutes age = std::chrono::minutes(15));

private:
  Features analyzeRecording(const AudioAnalyzer& analyzer, const std::filesystem::path& recording,
                            const std::filesystem::path& output, const CancellationToken& token) const;

  AudioAnalysisTools tools_;
  std::shared_ptr<ChildProcess::Lane> recording_ = std::make_shared<ChildProcess::Lane>();
  std::shared_ptr<ChildProcess::Lane> analysing_ = std::make_shared<ChildProcess::Lane>();
};

} // namespace tunewright
