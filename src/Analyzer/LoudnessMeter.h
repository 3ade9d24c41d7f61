#pragma once

#include <optional>
#include <vector>

#include <ebur128.h>

namespace tunewright::analyzer {

/// EBU R128 integrated loudness (libebur128) of the interleaved signal, and
/// Essentia's 0..1 "average_loudness" of its mono mix: Stevens' loudness
/// (energy to the power 0.67) of 2-second frames every second, divided by the
/// loudest, floored at -80 dB, averaged, in dB, squeezed between -5 and -2 dB.
class LoudnessMeter {
public:
  LoudnessMeter(int channels, int sampleRate);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  void add(const float* interleaved, const float* mono, size_t frames);

  /// LUFS; none for silence.
  std::optional<double> integrated() const;
  double averageLoudness() const;
  /// The largest absolute sample seen, 0..1.
  float peak() const { return peak_; }

private:
  ebur128_state* state_;
  size_t halfFrame_;
  size_t inHalf_ = 0;
  double halfEnergy_ = 0;
  std::vector<double> halves_; ///< energy of each second
  float peak_ = 0;
};

} // namespace tunewright::analyzer
