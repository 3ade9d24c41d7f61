// The analyser's WAV reader on any bytes: it either refuses the header with
// AnalyzerError or reads whole frames of samples in [-1, 1], never more than
// the input holds.
#include "FuzzCheck.h"

#include "Analyzer/AnalyzerError.h"
#include "Analyzer/WavReader.h"

#include <sstream>

using namespace tunewright::analyzer;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    WavReader reader(in);
    const WavFormat& format = reader.format();
    FUZZ_REQUIRE(format.channels > 0 && format.bytesPerFrame() > 0, "a format with whole frames");
    std::vector<float> samples;
    size_t frames = 0;
    while (size_t got = reader.read(samples, 7)) {
      FUZZ_REQUIRE(samples.size() == got * static_cast<size_t>(format.channels), "whole frames");
      for (float sample : samples) FUZZ_REQUIRE(sample >= -1.0f && sample <= 1.0f, "samples in [-1, 1]");
      frames += got;
      FUZZ_REQUIRE(frames * static_cast<size_t>(format.bytesPerFrame()) <= size, "no more than the input holds");
    }
  } catch (const AnalyzerError&) {
  }
  return 0;
}
