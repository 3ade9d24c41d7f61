#pragma once

#include <array>
#include <string>
#include <vector>

namespace tunewright::analyzer {

struct KeyEstimate {
  std::string key;     ///< tonic as Essentia names it ("A", "Bb", "F#", ...); empty when none
  std::string scale;   ///< "major" or "minor"; empty when none
  double strength = 0; ///< correlation with the winning profile, -1..1
};

/// The key of a mono signal: a pitch-class profile from the spectral peaks of
/// long FFT frames (FFTW), scored against the EDMA key profiles (Faraldo et
/// al., 2016, derived from electronic dance music) in all 24 keys.
class KeyEstimator {
public:
  explicit KeyEstimator(int sampleRate);
  ~KeyEstimator();
  KeyEstimator(const KeyEstimator&) = delete;
  KeyEstimator& operator=(const KeyEstimator&) = delete;

  void add(const float* mono, size_t count);
  KeyEstimate estimate() const;

  /// The profile so far, each frame weighing the same; for tests.
  const std::array<double, 12>& pitchClasses() const { return profile_; }

private:
  void analyseFrame();

  struct Plan;
  int sampleRate_;
  std::vector<double> window_;
  std::vector<double> frame_;
  size_t filled_ = 0;
  std::vector<double> magnitudes_;
  std::array<double, 12> profile_{};
  Plan* plan_;
};

} // namespace tunewright::analyzer
