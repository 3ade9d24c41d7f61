/*
 * Names the track in a stretch of audio by searching the index at many assumed speeds and keeping
 * the best-scoring alignment. A pitch fader's change is tried by declaring another sample rate to
 * the fingerprinter, key lock's by stretching the timeline in the search. identify tries an
 * expected track at its known speed first and falls back to the full sweep, where confirm gives
 * up. Both answer only below an error limit that depends on how much was compared.
 */
#include "Services/Fingerprint/TrackIdentifier.h"

#include "Services/Fingerprint/Fingerprinter.h"

#include <algorithm>
#include <cmath>

namespace tunewright::TrackIdentifier {
namespace {

struct Candidate {
  IndexMatch match;
  double speed = 1;
  bool keyLocked = false;
};

// Neighbouring speeds line up almost as well as the true one; a little weight
// on the distance from 1 (more on a key-locked one, whose neighbours tie more
// often) keeps a recording at its own speed when they tie.
double score(const Candidate& candidate) {
  // An error rate of 0.19 at speed 1.04 scores 0.202 and loses to 0.20 at speed 1; key-locked it
  // would score 0.217.
  return candidate.match.bitErrorRate + 0.3 * std::fabs(candidate.speed - 1) + (candidate.keyLocked ? 0.015 : 0);
}

bool better(const Candidate& a, const Candidate& b) {
  // A match compared too briefly never displaces another and yields to one that is long enough. On
  // equal scores the earlier stays.
  if (a.match.compared < leastCompared) return false;
  if (b.match.compared < leastCompared) return true;
  return score(a) < score(b);
}

void consider(std::optional<Candidate>& best, const std::vector<IndexMatch>& matches, double speed, bool keyLocked) {
  for (const IndexMatch& match : matches) {
    Candidate candidate{match, speed, keyLocked};
    // The first match is taken whatever its length, so the result still has to pass accepted.
    if (!best || better(candidate, *best)) best = candidate;
  }
}

/// The query at one speed: the pitch fader's (declared at another rate) or key lock's (timeline stretched).
void searchAt(const FingerprintIndex& index, std::span<const int16_t> mono, double speed, bool keyLocked,
              std::optional<Candidate>& best) {
  // A speed of 1.05 is declared as 10500 Hz.
  const int declared =
      keyLocked ? Fingerprinter::frameSampleRate : int(std::lround(Fingerprinter::frameSampleRate / speed));
  const auto frames = Fingerprinter::frames(mono, declared);
  consider(best, index.search(frames, keyLocked ? speed : 1.0, 2), speed, keyLocked);
}

std::optional<Candidate> search(const FingerprintIndex& index, std::span<const int16_t> mono) {
  std::optional<Candidate> best;
  if (silent(mono)) return best;
  // Rounded, since dividing two decimal fractions can land just below a whole number and
  // truncating would lose the outermost step.
  const int steps = int(std::lround(speedReach / speedStep));
  for (int step = -steps; step <= steps; ++step) {
    // Worked out from the whole step, so no rounding error adds up and step 0 is exactly 1.
    const double speed = 1.0 + step * speedStep;
    const int declared = int(std::lround(Fingerprinter::frameSampleRate / speed));
    const auto frames = Fingerprinter::frames(mono, declared);
    consider(best, index.search(frames, 1.0, 2), speed, false);
    // The key-lock sweep needs the frames at the true rate, so it runs once, on those of step 0,
    // without fingerprinting again.
    if (step != 0) continue;
    // Key lock keeps the pitch: only the timeline is stretched.
    for (int tempo = -steps; tempo <= steps; ++tempo) {
      if (tempo == 0) continue;
      const double scale = 1.0 + tempo * speedStep;
      consider(best, index.search(frames, scale, 2), scale, true);
    }
  }
  return best;
}

bool accepted(const std::optional<Candidate>& best) {
  return best && best->match.compared >= leastCompared &&
         best->match.bitErrorRate < acceptedBelow(best->match.compared);
}

Identification identification(const FingerprintIndex& index, const Candidate& best) {
  Identification found;
  found.track = index.track(best.match.track);
  // 100 frames are about 12.4 seconds. A negative offset is reported as 0.
  found.offsetSeconds = std::max(0.0, best.match.offset / Fingerprinter::framesPerSecond);
  found.speed = best.speed;
  found.keyLocked = best.keyLocked;
  // Chance agreement is half the bits; a perfect one all of them.
  found.confidence = std::clamp((0.5 - best.match.bitErrorRate) / 0.5, 0.0, 1.0);
  return found;
}

/// The best alignment at `expected`'s speed when it is `expected`'s track and accepted.
std::optional<Candidate> searchExpected(const FingerprintIndex& index, std::span<const int16_t> mono,
                                        const Identification& expected) {
  std::optional<Candidate> best;
  if (silent(mono)) return best;
  searchAt(index, mono, expected.speed, expected.keyLocked, best);
  // Only the best match at this speed counts, so another track scoring better there fails the
  // expected one.
  if (!accepted(best) || index.track(best->match.track).path != expected.track.path) best.reset();
  return best;
}

} // namespace

double acceptedBelow(int compared) {
  auto between = [compared](int from, double low, int to, double high) {
    // Linear between the two counts and level outside them: a quarter of the way gives low plus a
    // quarter of the difference.
    return low + std::clamp(double(compared - from) / (to - from), 0.0, 1.0) * (high - low);
  };
  if (compared < shortCompared)
    return between(leastCompared, acceptedFewBitErrorRate, fewCompared, acceptedBitErrorRate);
  return between(shortCompared, acceptedBitErrorRate, longCompared, acceptedLongBitErrorRate);
}

bool silent(std::span<const int16_t> mono) {
  double energy = 0;
  for (int16_t sample : mono) energy += double(sample) * sample;
  // Root mean square: samples of a steady 100 are just not silent. No samples count as silence,
  // which also avoids dividing by zero.
  return mono.empty() || std::sqrt(energy / double(mono.size())) < 100;
}

// Returns the best match without the acceptance test. speed and keyLocked may be null, and are
// left untouched when nothing matched.
std::optional<IndexMatch> bestMatch(const FingerprintIndex& index, std::span<const int16_t> mono, double* speed,
                                    bool* keyLocked) {
  const auto best = search(index, mono);
  if (!best) return std::nullopt;
  if (speed) *speed = best->speed;
  if (keyLocked) *keyLocked = best->keyLocked;
  return best->match;
}

std::optional<Identification> identify(const FingerprintIndex& index, std::span<const int16_t> mono,
                                       const Identification* expected) {
  std::optional<Candidate> best;
  if (expected) best = searchExpected(index, mono, *expected);
  if (!best) best = search(index, mono);
  // A result of searchExpected has passed this already; the sweep's has not.
  if (!accepted(best)) return std::nullopt;
  return identification(index, *best);
}

std::optional<Identification> confirm(const FingerprintIndex& index, std::span<const int16_t> mono,
                                      const Identification& expected) {
  const auto best = searchExpected(index, mono, expected);
  if (!best) return std::nullopt;
  return identification(index, *best);
}

} // namespace tunewright::TrackIdentifier
