/*
 * Turns a WAV stream into one set of results in a single pass. The header is checked before any
 * sample is read, so a wrong format or too long a declared length is refused early. Each block
 * then goes to the tempo and key estimators as a mono mix, and to the loudness meter both as read
 * and mixed. The estimators are asked for results only after the stream has ended and the length
 * and silence checks have passed.
 */
#include "Analyzer/Analysis.h"

#include "Analyzer/AnalyzerError.h"
#include "Analyzer/LoudnessMeter.h"
#include "Analyzer/TempoEstimator.h"
#include "Analyzer/WavReader.h"

#include <cstdio>
#include <string>

namespace tunewright::analyzer {
namespace {

constexpr size_t blockFrames = 8192;
constexpr float silenceThreshold = 1e-4f; // -80 dBFS

// Uses the largest unit that fits, to one decimal: 45 gives "45.0 seconds", 90 "1.5 minutes", 5400
// "1.5 hours".
std::string lengthText(double seconds) {
  char buffer[64];
  if (seconds >= 3600)
    std::snprintf(buffer, sizeof buffer, "%.1f hours", seconds / 3600);
  else if (seconds >= 60)
    std::snprintf(buffer, sizeof buffer, "%.1f minutes", seconds / 60);
  else
    std::snprintf(buffer, sizeof buffer, "%.1f seconds", seconds);
  return buffer;
}

AnalyzerError tooLong(double seconds) {
  return AnalyzerError("the audio is " + lengthText(seconds) + " long; the analyzer reads at most " +
                       lengthText(longestSeconds) + " (analyse a part of it)");
}

void checkFormat(const WavFormat& format) {
  if (format.channels != requiredChannels)
    throw AnalyzerError(std::string("the WAV is ") +
                        (format.channels == 1 ? "mono" : "in " + std::to_string(format.channels) + " channels") +
                        "; the analyzer reads 2-channel (stereo) audio");
  if (format.sampleRate != requiredSampleRate)
    throw AnalyzerError("the WAV is sampled at " + std::to_string(format.sampleRate) +
                        " Hz; the analyzer reads 44100 Hz audio");
  // A stream of unknown size has no length to check here; the frame count in analyse() catches it
  // instead.
  if (!format.sizeUnknown) {
    const double seconds =
        static_cast<double>(format.dataBytes / static_cast<uint64_t>(format.bytesPerFrame())) / format.sampleRate;
    if (seconds > longestSeconds) throw tooLong(seconds);
  }
}

} // namespace

Analysis analyse(std::istream& wav) {
  WavReader reader(wav);
  const WavFormat& format = reader.format();
  checkFormat(format);

  TempoEstimator tempo(format.sampleRate);
  KeyEstimator key(format.sampleRate);
  LoudnessMeter loudness(format.channels, format.sampleRate);
  // 1200 s at 44100 Hz are 52,920,000 frames.
  const auto limit = static_cast<uint64_t>(longestSeconds * format.sampleRate);

  std::vector<float> block, mono;
  uint64_t frames = 0;
  while (true) {
    const size_t got = reader.read(block, blockFrames);
    if (got == 0) break;
    frames += got;
    // Stops at the first block past the limit, so the length reported is what was read so far.
    if (frames > limit) throw tooLong(static_cast<double>(frames) / format.sampleRate);
    mono.resize(got);
    // The samples alternate left and right, which holds only because checkFormat() insists on two
    // channels. Halving the sum keeps the mix within [-1, 1].
    for (size_t i = 0; i < got; ++i) mono[i] = 0.5f * (block[2 * i] + block[2 * i + 1]);
    tempo.add(mono.data(), got);
    key.add(mono.data(), got);
    loudness.add(block.data(), mono.data(), got);
  }

  Analysis result;
  result.seconds = static_cast<double>(frames) / format.sampleRate;
  // Comes before the length check so that an empty file gets its own message.
  if (frames == 0) throw AnalyzerError("the WAV holds no audio");
  if (result.seconds < shortestSeconds)
    throw AnalyzerError("the audio is only " + lengthText(result.seconds) +
                        " long; the analyzer needs at least 5 seconds");
  if (loudness.peak() < silenceThreshold) throw AnalyzerError("the audio is silent");

  result.bpm = tempo.bpm();
  result.key = key.estimate();
  result.averageLoudness = loudness.averageLoudness();
  result.integratedLoudness = loudness.integrated();
  return result;
}

} // namespace tunewright::analyzer
