#pragma once

#include <memory>
#include <vector>

class DetectionFunction;

namespace tunewright::analyzer {

/// A second-order filter in the audio cookbook's forms, run sample by sample.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  static Biquad lowPass(double frequency, int sampleRate);
  double process(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

/// The tempo of a mono signal as a DJ counts it: qm-dsp's complex
/// spectral-difference onset function, one value per 512-sample step, and its
/// TempoTrackV2 beat tracker; then the tempo octave from the drums (see bpm()).
/// Keeps only the onset functions (about 86 values a second each).
class TempoEstimator {
public:
  explicit TempoEstimator(int sampleRate);
  ~TempoEstimator();
  TempoEstimator(const TempoEstimator&) = delete;
  TempoEstimator& operator=(const TempoEstimator&) = delete;

  void add(const float* mono, size_t count);

  /// Beats per minute, 0 when the beats the tracker found do not stand out
  /// from the onset function (held chords, pads, noise: no beat to count).
  /// The octave: a slow reading whose beats have nearly as strong onsets
  /// half-way between them, also below 150 Hz (drum and bass's kick and snare
  /// on every beat), or a kick as strong half-way as on them (fast four to the
  /// floor), is doubled; below 78 it is doubled (half time), above 180
  /// halved, so the result lies in 78-180.
  double bpm();

private:
  int sampleRate_;
  size_t step_;
  size_t frameLength_;
  std::unique_ptr<DetectionFunction> onsets_;
  std::vector<double> frame_; ///< the last frameLength_ samples
  size_t filled_ = 0;         ///< new samples since the last step
  std::vector<double> curve_;
  Biquad low_;
  double lowEnergy_ = 0;         ///< below 150 Hz, in the current step
  std::vector<double> lowCurve_; ///< that energy, step by step
};

} // namespace tunewright::analyzer
