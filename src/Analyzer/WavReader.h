#pragma once

#include <cstdint>
#include <istream>
#include <vector>

namespace tunewright::analyzer {

/// What the header of a WAV file says about its samples.
struct WavFormat {
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
  bool isFloat = false;
  /// The audio's size in bytes as the header gives it (from "ds64" in RF64 files).
  uint64_t dataBytes = 0;
  /// A stream written to a pipe claims the largest 32-bit size: its end is where the data ends.
  bool sizeUnknown = false;

  int bytesPerFrame() const { return channels * (bitsPerSample / 8); }
};

/// Reads a RIFF/WAVE stream block by block, so a file of any length is never
/// held whole: 16-, 24- and 32-bit integer PCM and 32-bit float, plain or
/// extensible format, RIFF or RF64. The constructor reads the header and throws
/// AnalyzerError when the stream is not such a WAV.
class WavReader {
public:
  explicit WavReader(std::istream& in);

  const WavFormat& format() const { return format_; }

  /// Up to `frames` frames as interleaved samples in [-1, 1]; fewer only at
  /// the end of the data (then `samples` holds what was read).
  size_t read(std::vector<float>& samples, size_t frames);

private:
  std::istream& in_;
  WavFormat format_;
  uint64_t left_ = 0;
  std::vector<unsigned char> bytes_;
};

} // namespace tunewright::analyzer
