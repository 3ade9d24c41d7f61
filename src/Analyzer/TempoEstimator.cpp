#include "Analyzer/TempoEstimator.h"

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>

namespace tunewright::analyzer {
namespace {

// The onset function's first values answer to the window filling up, not to the music.
constexpr size_t settlingSteps = 2;
// The tracker's prior: dance music centres near 128 BPM, and a prior there
// halves fewer fast tracks (160-175) than the library's 120.
constexpr double preferredTempo = 128;

} // namespace

TempoEstimator::TempoEstimator(int sampleRate)
    : sampleRate_(sampleRate), step_(512), frameLength_(1024), frame_(frameLength_, 0.0) {
  DFConfig config{};
  config.stepSize = static_cast<unsigned>(step_);
  config.frameLength = static_cast<unsigned>(frameLength_);
  config.DFType = DF_COMPLEXSD;
  config.dbRise = 3;
  config.adaptiveWhitening = false;
  config.whiteningRelaxCoeff = -1;
  config.whiteningFloor = -1;
  onsets_ = std::make_unique<DetectionFunction>(config);
}

TempoEstimator::~TempoEstimator() = default;

void TempoEstimator::add(const float* mono, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // A sliding window: the newest sample at the end.
    frame_[frameLength_ - step_ + filled_] = mono[i];
    if (++filled_ < step_) continue;
    curve_.push_back(onsets_->processTimeDomain(frame_.data()));
    std::copy(frame_.begin() + static_cast<long>(step_), frame_.end(), frame_.begin());
    filled_ = 0;
  }
}

double TempoEstimator::bpm() {
  if (curve_.size() <= settlingSteps + 16) return 0;
  std::vector<double> curve(curve_.begin() + settlingSteps, curve_.end());
  // The tracker writes one period per onset value and crashes on a smaller vector.
  std::vector<double> periods(curve.size(), 0.0);
  std::vector<double> tempi;
  std::vector<double> beats;
  TempoTrackV2 tracker(static_cast<float>(sampleRate_), step_);
  tracker.calculateBeatPeriod(curve, periods, tempi, preferredTempo, false);
  tracker.calculateBeats(curve, periods, beats);
  if (beats.size() < 4) return 0;

  std::vector<double> intervals;
  for (size_t i = 1; i < beats.size(); ++i) intervals.push_back(beats[i] - beats[i - 1]);
  std::vector<double> sorted = intervals;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
  const double median = sorted[sorted.size() / 2];
  // Beats sit on whole onset steps; the mean of the steady intervals recovers
  // the fraction a single interval cannot hold.
  double sum = 0;
  int steady = 0;
  for (double interval : intervals) {
    if (interval < median * 0.9 || interval > median * 1.1) continue;
    sum += interval;
    ++steady;
  }
  if (steady == 0 || sum <= 0) return 0;
  return 60.0 * sampleRate_ / (sum / steady * static_cast<double>(step_));
}

} // namespace tunewright::analyzer
