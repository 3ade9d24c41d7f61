#include "Analyzer/KeyEstimator.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>

namespace tunewright::analyzer {
namespace {

constexpr size_t frameSize = 16384; // 2.7 Hz per bin at 44.1 kHz: semitones apart down to about 90 Hz
constexpr size_t hopSize = frameSize / 2;
// Kick drums ring between about 45 and 110 Hz, loud and on every beat, at a
// pitch of their own; a bass line below this still counts by its harmonics.
constexpr double lowestFrequency = 120;
constexpr double highestFrequency = 4000;

// Subharmonics a peak also counts for, each weighing this much of the one above.
constexpr int subharmonics = 4;
constexpr double subharmonicWeight = 0.4;
// Below this correlation the pitch classes fit no key better than noise does.
constexpr double leastStrength = 0.4;

// Temperley's key profiles (from the Kostka-Payne corpus), tonic first, then
// each semitone above it; the minor one with its two sevenths exchanged, as
// dance music's minor is the natural one (a whole tone below the tonic) where
// classical music raises it. On rendered dance music with drums they found the
// key more often than the EDMA profiles (Faraldo et al.), which took the
// relative or the fifth's key.
constexpr std::array<double, 12> majorProfile = {0.748, 0.060, 0.488, 0.082, 0.670, 0.460,
                                                 0.096, 0.715, 0.104, 0.366, 0.057, 0.400};
constexpr std::array<double, 12> minorProfile = {0.712, 0.084, 0.474, 0.618, 0.049, 0.460,
                                                 0.105, 0.747, 0.404, 0.067, 0.330, 0.133};
constexpr std::array<const char*, 12> tonicNames = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

// Pearson correlation of the profile, rotated to `tonic`, with the pitch classes.
double correlation(const std::array<double, 12>& pitchClasses, const std::array<double, 12>& profile, int tonic) {
  double meanA = 0, meanB = 0;
  for (int i = 0; i < 12; ++i) {
    meanA += pitchClasses[i];
    meanB += profile[i];
  }
  meanA /= 12;
  meanB /= 12;
  double ab = 0, aa = 0, bb = 0;
  for (int i = 0; i < 12; ++i) {
    const double a = pitchClasses[i] - meanA;
    // Pitch class i is compared with the profile entry for its distance above the tonic; adding 12
    // keeps the index from going negative. For tonic A (9) and pitch class C (0) this is (0 - 9 +
    // 12) % 12 = 3, the minor third.
    const double b = profile[(i - tonic + 12) % 12] - meanB;
    ab += a * b;
    aa += a * a;
    bb += b * b;
  }
  // A flat set of values has no variance, so it scores 0 instead of dividing by zero.
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// FFTW's planner is not thread-safe; only executing a plan is.
std::mutex planner;

} // namespace

// The plan is bound to these two buffers when it is made, so they must stay in place until it is
// destroyed.
struct KeyEstimator::Plan {
  double* input;
  fftw_complex* output;
  fftw_plan plan;
};

KeyEstimator::KeyEstimator(int sampleRate)
    : sampleRate_(sampleRate), window_(frameSize), frame_(frameSize, 0.0), magnitudes_(frameSize / 2 + 1),
      plan_(new Plan) {
  // A Hann window fades both ends of the frame, so that the cut does not smear each peak over
  // distant bins.
  for (size_t i = 0; i < frameSize; ++i)
    window_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / frameSize);
  std::lock_guard lock(planner);
  plan_->input = fftw_alloc_real(frameSize);
  plan_->output = fftw_alloc_complex(frameSize / 2 + 1);
  // A real input of 16384 values gives 8193 complex bins. FFTW_ESTIMATE chooses a plan without
  // timing trial transforms.
  plan_->plan = fftw_plan_dft_r2c_1d(static_cast<int>(frameSize), plan_->input, plan_->output, FFTW_ESTIMATE);
  filled_ = frameSize - hopSize; // the first frame starts half a frame of silence early
}

KeyEstimator::~KeyEstimator() {
  // Destroying a plan also touches the planner's shared state, hence the same lock.
  std::lock_guard lock(planner);
  fftw_destroy_plan(plan_->plan);
  fftw_free(plan_->input);
  fftw_free(plan_->output);
  delete plan_;
}

void KeyEstimator::add(const float* mono, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    frame_[filled_++] = mono[i];
    if (filled_ < frameSize) continue;
    analyseFrame();
    // The newer half becomes the older half of the next frame, so frames overlap by half. Block
    // sizes do not matter to the result, and samples that never fill a frame are not analysed.
    std::copy(frame_.begin() + hopSize, frame_.end(), frame_.begin());
    filled_ = frameSize - hopSize;
  }
}

void KeyEstimator::analyseFrame() {
  for (size_t i = 0; i < frameSize; ++i) plan_->input[i] = frame_[i] * window_[i];
  fftw_execute(plan_->plan);
  for (size_t k = 0; k < magnitudes_.size(); ++k) magnitudes_[k] = std::hypot(plan_->output[k][0], plan_->output[k][1]);

  const double binHz = static_cast<double>(sampleRate_) / frameSize;
  const size_t first = std::max<size_t>(2, static_cast<size_t>(lowestFrequency / binHz));
  const size_t last = std::min(magnitudes_.size() - 2, static_cast<size_t>(highestFrequency / binHz));
  constexpr int steps = 12 * stepsPerSemitone;
  std::array<double, steps> frame{};
  for (size_t k = first; k <= last; ++k) {
    const double m = magnitudes_[k];
    if (m <= magnitudes_[k - 1] || m < magnitudes_[k + 1]) continue;
    // A peak's true frequency from the parabola through it and its neighbours.
    const double left = magnitudes_[k - 1], right = magnitudes_[k + 1];
    const double denominator = left - 2 * m + right;
    const double offset = denominator != 0 ? 0.5 * (left - right) / denominator : 0;
    const double frequency = (static_cast<double>(k) + offset) * binHz;
    // Loud partials weigh more than their amplitude: the notes that carry the
    // harmony stand above the hiss and the drums' partials (measured: 2 more keys in 50).
    double weight = m * std::sqrt(m);
    for (int h = 1; h <= subharmonics; ++h, weight *= subharmonicWeight) {
      // Semitones above C, split between the two nearest 10-cent steps.
      const double position = (9 + 12 * std::log2(frequency / h / 440)) * stepsPerSemitone;
      const double below = std::floor(position), share = position - below;
      const long step = (static_cast<long>(below) % steps + steps) % steps;
      frame[static_cast<size_t>(step)] += weight * (1 - share);
      frame[static_cast<size_t>((step + 1) % steps)] += weight * share;
    }
  }
  const double loudest = *std::max_element(frame.begin(), frame.end());
  if (loudest <= 0) return;
  for (size_t i = 0; i < frame.size(); ++i) fine_[i] += frame[i] / loudest;
}

double KeyEstimator::tuning() const {
  // Where the 10-cent steps of each semitone weigh most, as a circular mean.
  std::complex<double> sum;
  for (size_t i = 0; i < fine_.size(); ++i)
    sum +=
        fine_[i] * std::polar(1.0, 2 * std::numbers::pi * static_cast<double>(i % stepsPerSemitone) / stepsPerSemitone);
  return std::abs(sum) > 0 ? std::arg(sum) / (2 * std::numbers::pi) : 0;
}

std::array<double, 12> KeyEstimator::pitchClasses() const {
  const double shift = tuning();
  std::array<double, 12> classes{};
  for (size_t i = 0; i < fine_.size(); ++i) {
    const double pitch = static_cast<double>(i) / stepsPerSemitone - shift;
    const double nearest = std::round(pitch);
    const double closeness = std::cos(std::numbers::pi * (pitch - nearest));
    classes[static_cast<size_t>((static_cast<long>(nearest) % 12 + 12) % 12)] += closeness * closeness * fine_[i];
  }
  return classes;
}

KeyEstimate KeyEstimator::estimate() const {
  const auto classes = pitchClasses();
  if (*std::max_element(classes.begin(), classes.end()) <= 0) return {};
  KeyEstimate best;
  best.strength = -2;
  for (int tonic = 0; tonic < 12; ++tonic) {
    for (const auto& [profile, scale] : {std::pair{&majorProfile, "major"}, std::pair{&minorProfile, "minor"}}) {
      const double score = correlation(classes, *profile, tonic);
      if (score <= best.strength) continue;
      best = {tonicNames[static_cast<size_t>(tonic)], scale, score};
    }
  }
  if (best.strength < leastStrength) return {};
  return best;
}

} // namespace tunewright::analyzer
