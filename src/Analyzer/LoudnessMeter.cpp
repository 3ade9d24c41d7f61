/*
 * Measures loudness in two ways during one pass: libebur128 takes the interleaved samples, while
 * the mono mix is summed into one energy value per second. The pairing and scaling of those
 * seconds waits until averageLoudness() is called. Both inputs of add() must cover the same
 * frames.
 */
#include "Analyzer/LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace tunewright::analyzer {

LoudnessMeter::LoudnessMeter(int channels, int sampleRate)
    : state_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate), EBUR128_MODE_I)),
      halfFrame_(static_cast<size_t>(sampleRate)) {
  if (!state_) throw std::bad_alloc();
}

LoudnessMeter::~LoudnessMeter() { ebur128_destroy(&state_); }

void LoudnessMeter::add(const float* interleaved, const float* mono, size_t frames) {
  ebur128_add_frames_float(state_, interleaved, frames);
  for (size_t i = 0; i < frames; ++i) {
    peak_ = std::max(peak_, std::fabs(mono[i]));
    halfEnergy_ += double(mono[i]) * mono[i];
    if (++inHalf_ < halfFrame_) continue;
    halves_.push_back(halfEnergy_);
    halfEnergy_ = 0;
    inHalf_ = 0;
  }
}

std::optional<double> LoudnessMeter::integrated() const {
  double lufs = 0;
  // Silence gives minus infinity, which is turned into no value.
  if (ebur128_loudness_global(state_, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs)) return std::nullopt;
  return lufs;
}

double LoudnessMeter::averageLoudness() const {
  std::vector<double> levels;
  // Neighbouring seconds form overlapping two-second frames, so three seconds give two levels. A
  // last, incomplete second is not counted.
  for (size_t i = 1; i < halves_.size(); ++i) levels.push_back(std::pow(halves_[i - 1] + halves_[i], 0.67));
  if (levels.empty() && !halves_.empty()) levels.push_back(std::pow(halves_[0], 0.67));
  if (levels.empty()) return 0;
  // The lower bound keeps the division below defined when all levels are 0.
  const double loudest = std::max(*std::max_element(levels.begin(), levels.end()), 1e-4);
  double sum = 0;
  for (double level : levels) sum += std::max(level / loudest, 1e-4);
  const double averageDb = 10 * std::log10(sum / static_cast<double>(levels.size()));
  const double low = -5.0, high = -2.0;
  // Maps -5 dB to about 0.12, -3.5 dB to 0.5 and -2 dB to about 0.88, flattening towards 0 and 1
  // outside that range.
  return 0.5 + 0.5 * std::tanh(-1.0 + 2.0 * (averageDb - low) / (high - low));
}

} // namespace tunewright::analyzer
