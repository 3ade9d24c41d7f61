/*
 * Collects mono samples in a sliding frame and, each time it is full, folds the peaks of its
 * spectrum into twelve pitch classes. These add up in one running profile, which estimate()
 * compares with a major and a minor pattern on each tonic. Estimating changes nothing, so it can
 * be done at any point between calls to add(). Each object owns its FFT plan and buffers, but all
 * objects share the planner lock.
 */
#include "Analyzer/KeyEstimator.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace tunewright::analyzer {
namespace {

constexpr size_t frameSize = 16384; // 2.7 Hz per bin at 44.1 kHz: semitones apart down to about 90 Hz
constexpr size_t hopSize = frameSize / 2;
constexpr double lowestFrequency = 80;
constexpr double highestFrequency = 4000;

// EDMA profiles, tonic first, then each semitone above it.
constexpr std::array<double, 12> majorProfile = {0.16519551, 0.04749026, 0.08293076, 0.06687112, 0.09994645, 0.09274123,
                                                 0.05294487, 0.13159476, 0.05218986, 0.07443653, 0.06940723, 0.0642515};
constexpr std::array<double, 12> minorProfile = {0.17235348, 0.05336489, 0.0761009,  0.10043649,
                                                 0.05621498, 0.08527853, 0.0497915,  0.13451001,
                                                 0.07458916, 0.05003023, 0.09187879, 0.05545106};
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
  // The window goes into the copy only; frame_ must stay as it is because its second half is used
  // again.
  for (size_t i = 0; i < frameSize; ++i) plan_->input[i] = frame_[i] * window_[i];
  fftw_execute(plan_->plan);
  for (size_t k = 0; k < magnitudes_.size(); ++k) magnitudes_[k] = std::hypot(plan_->output[k][0], plan_->output[k][1]);

  const double binHz = static_cast<double>(sampleRate_) / frameSize;
  // At 44.1 kHz the search runs from bin 29 to bin 1486. The outer bounds make sure that a bin has
  // a neighbour on either side.
  const size_t first = std::max<size_t>(2, static_cast<size_t>(lowestFrequency / binHz));
  const size_t last = std::min(magnitudes_.size() - 2, static_cast<size_t>(highestFrequency / binHz));
  std::array<double, 12> frame{};
  for (size_t k = first; k <= last; ++k) {
    const double m = magnitudes_[k];
    // Strict on the left and loose on the right, so two equal neighbouring maxima count as one
    // peak.
    if (m <= magnitudes_[k - 1] || m < magnitudes_[k + 1]) continue;
    // A peak's true frequency from the parabola through it and its neighbours.
    const double left = magnitudes_[k - 1], right = magnitudes_[k + 1];
    const double denominator = left - 2 * m + right;
    // The offset leans towards the larger neighbour: magnitudes 1, 3, 2 give 0.5 * (1 - 2) / -3, a
    // sixth of a bin upwards.
    const double offset = denominator != 0 ? 0.5 * (left - right) / denominator : 0;
    const double frequency = (static_cast<double>(k) + offset) * binHz;
    // MIDI note numbers: 440 Hz is 69, and 69 % 12 = 9 is "A" in tonicNames.
    const double pitch = 69 + 12 * std::log2(frequency / 440);
    const double nearest = std::round(pitch);
    // A peak exactly on a semitone counts in full, one a quarter of a semitone off counts half,
    // and one midway between two counts nothing.
    const double weight =
        std::cos(std::numbers::pi * (pitch - nearest)) * std::cos(std::numbers::pi * (pitch - nearest));
    frame[static_cast<size_t>((static_cast<long>(nearest) % 12 + 12) % 12)] += weight * m;
  }
  const double loudest = *std::max_element(frame.begin(), frame.end());
  if (loudest <= 0) return;
  // Dividing by the frame's strongest class keeps loud passages from outweighing quiet ones.
  for (size_t i = 0; i < 12; ++i) profile_[i] += frame[i] / loudest;
}

KeyEstimate KeyEstimator::estimate() const {
  if (*std::max_element(profile_.begin(), profile_.end()) <= 0) return {};
  KeyEstimate best;
  // Below any possible correlation, so the first candidate is always taken. On a tie the earlier
  // one stays.
  best.strength = -2;
  for (int tonic = 0; tonic < 12; ++tonic) {
    for (const auto& [profile, scale] : {std::pair{&majorProfile, "major"}, std::pair{&minorProfile, "minor"}}) {
      const double score = correlation(profile_, *profile, tonic);
      if (score <= best.strength) continue;
      best = {tonicNames[static_cast<size_t>(tonic)], scale, score};
    }
  }
  return best;
}

} // namespace tunewright::analyzer
