#pragma once

#include <array>
#include <string>
#include <vector>

namespace tunewright::analyzer {

struct KeyEstimate {
  std::string key;     ///< tonic as Essentia names it ("A", "Bb", "F#", ...); empty when none
  std::string scale;   ///< "major" or "minor"; empty when none
  double strength = 0; ///< correlation with the winning profile, -1..1; 0 when none
};

/// The key of a mono signal: the spectral peaks of long FFT frames (FFTW), each
/// also counted at its second to fourth subharmonic (the fundamental a bass or
/// a pad plays under it), folded into pitch classes in steps of 10 cents, so
/// the tuning (a pitch fader, an old record) is found from the music and not
/// taken to be A = 440 Hz; then scored against Temperley's major and minor
/// key profiles (the minor with the natural seventh) in all 24 keys. Pitch
/// classes that fit no key clearly (noise, hiss) give no key.
class KeyEstimator {
public:
  explicit KeyEstimator(int sampleRate);
  ~KeyEstimator();
  KeyEstimator(const KeyEstimator&) = delete;
  KeyEstimator& operator=(const KeyEstimator&) = delete;

  void add(const float* mono, size_t count);
  KeyEstimate estimate() const;

  /// The tuning found so far, in semitones from A = 440 Hz (-0.5..0.5).
  double tuning() const;
  /// The pitch classes so far at that tuning (C first), each frame weighing the same.
  std::array<double, 12> pitchClasses() const;

  static constexpr int stepsPerSemitone = 10;

private:
  void analyseFrame();

  struct Plan;
  int sampleRate_;
  std::vector<double> window_;
  std::vector<double> frame_;
  size_t filled_ = 0;
  std::vector<double> magnitudes_;
  /// Pitch classes in steps of 10 cents from C at A = 440 Hz.
  std::array<double, 12 * stepsPerSemitone> fine_{};
  Plan* plan_;
};

} // namespace tunewright::analyzer
