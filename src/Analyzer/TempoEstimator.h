#pragma once

#include <memory>
#include <vector>

class DetectionFunction;

namespace tunewright::analyzer {

/// The tempo of a mono signal: qm-dsp's complex spectral-difference onset
/// function, one value per 512-sample step, then its TempoTrackV2 beat
/// tracker. Keeps only the onset function (about 86 values a second).
class TempoEstimator {
public:
  explicit TempoEstimator(int sampleRate);
  ~TempoEstimator();
  TempoEstimator(const TempoEstimator&) = delete;
  TempoEstimator& operator=(const TempoEstimator&) = delete;

  void add(const float* mono, size_t count);

  /// Beats per minute from the median beat interval, as the tracker found
  /// it (no folding); 0 when no steady beat was found.
  double bpm();

private:
  int sampleRate_;
  size_t step_;
  size_t frameLength_;
  std::unique_ptr<DetectionFunction> onsets_;
  std::vector<double> frame_; ///< the last frameLength_ samples
  size_t filled_ = 0;         ///< new samples since the last step
  std::vector<double> curve_;
};

} // namespace tunewright::analyzer
