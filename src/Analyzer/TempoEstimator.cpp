#include "Analyzer/TempoEstimator.h"

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tunewright::analyzer {
namespace {

// The onset function's first values answer to the window filling up, not to the music.
constexpr size_t settlingSteps = 2;
// The tracker's prior: dance music centres near 128 BPM, and a prior there
// halves fewer fast tracks (160-175) than the library's 120.
constexpr double preferredTempo = 128;
// Beats whose onsets are not half again as strong as the function's mean are
// the tracker's guess in music without a beat (held chords came out at 156).
constexpr double leastBeatSalience = 1.5;
// Half-way onsets over on-beat onsets, broadband times below 150 Hz. Read at
// half speed, drum and bass gives 0.55-1.4; hip-hop and downtempo at their own
// tempo 0.03-0.26, four to the floor with an off-beat bass at 85 up to 0.33.
// (No such test halves a fast reading: four to the floor at 160-175 with quiet
// off-beats looks as hip-hop read at double speed does.)
constexpr double strongHalfWay = 0.42;
// Below 150 Hz alone: a kick as strong half-way as on the beat is four to the
// floor read at half speed (0.89 at 170); hip-hop's kicks off the beat give
// 0.40-0.77, four to the floor at 85-90 with an off-beat bass 0.5-0.68.
constexpr double kickEveryHalfBeat = 0.85;
constexpr double doubledBelow = 92;
// The DJ's range: slower is half time, faster is double time.
constexpr double slowest = 78, fastest = 180;

// The largest value of `curve` within two steps of `position`.
double strengthNear(const std::vector<double>& curve, double position) {
  const long centre = std::lround(position);
  double strongest = 0;
  for (long i = std::max(0L, centre - 2); i <= centre + 2 && i < static_cast<long>(curve.size()); ++i)
    strongest = std::max(strongest, curve[static_cast<size_t>(i)]);
  return strongest;
}

// Mean onset half-way between beats over the mean onset on them.
double halfWayRatio(const std::vector<double>& curve, const std::vector<double>& beats) {
  double on = 0, between = 0;
  for (size_t i = 0; i + 1 < beats.size(); ++i) {
    on += strengthNear(curve, beats[i]);
    between += strengthNear(curve, (beats[i] + beats[i + 1]) / 2);
  }
  return on > 0 ? between / on : 0;
}

// Rises of the log energy, step to step: where the energy sets in.
std::vector<double> energyRises(const std::vector<double>& energy) {
  std::vector<double> rises(energy.size(), 0.0);
  for (size_t i = 1; i < energy.size(); ++i)
    rises[i] = std::max(0.0, std::log(energy[i] + 1e-9) - std::log(energy[i - 1] + 1e-9));
  return rises;
}

} // namespace

Biquad Biquad::lowPass(double frequency, int sampleRate) {
  const double w = 2 * std::numbers::pi * frequency / sampleRate, alpha = std::sin(w) / std::sqrt(2.0);
  const double a0 = 1 + alpha, c = std::cos(w);
  return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

TempoEstimator::TempoEstimator(int sampleRate)
    : sampleRate_(sampleRate), step_(512), frameLength_(1024), frame_(frameLength_, 0.0),
      low_(Biquad::lowPass(150, sampleRate)) {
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
    const double low = low_.process(mono[i]);
    lowEnergy_ += low * low;
    // A sliding window: the newest sample at the end.
    frame_[frameLength_ - step_ + filled_] = mono[i];
    if (++filled_ < step_) continue;
    curve_.push_back(onsets_->processTimeDomain(frame_.data()));
    lowCurve_.push_back(lowEnergy_);
    lowEnergy_ = 0;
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

  double mean = 0, onBeats = 0;
  for (double value : curve) mean += value;
  mean /= static_cast<double>(curve.size());
  for (double beat : beats) onBeats += strengthNear(curve, beat);
  onBeats /= static_cast<double>(beats.size());
  if (!(mean > 0) || onBeats < leastBeatSalience * mean) return 0;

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
  double found = 60.0 * sampleRate_ / (sum / steady * static_cast<double>(step_));

  const std::vector<double> lowRises(
      energyRises(std::vector<double>(lowCurve_.begin() + static_cast<long>(settlingSteps), lowCurve_.end())));
  const double halfWayLow = halfWayRatio(lowRises, beats), halfWay = halfWayRatio(curve, beats) * halfWayLow;
  if (found < doubledBelow && (halfWay > strongHalfWay || halfWayLow > kickEveryHalfBeat)) found *= 2;
  while (found < slowest) found *= 2;
  while (found > fastest) found /= 2;
  return found;
}

} // namespace tunewright::analyzer
