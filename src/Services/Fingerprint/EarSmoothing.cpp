/*
 * Decides after each look-up what stays on air, by updating the caller's EarState in place. A
 * named track renews the one on air, replaces it, or waits as candidate for the next query;
 * missed() counts the queries that end in neither of the first two.
 */
#include "Services/Fingerprint/EarSmoothing.h"

#include <cmath>

namespace tunewright::EarSmoothing {
namespace {

bool follows(const Identification& earlier, double earlierStart, const Identification& later, double laterStart) {
  if (earlier.track.path != later.track.path) return false;
  // At speed 1.02, a query starting 2.5 s later should land 2.55 s further into the track; 1.55 to
  // 3.55 s further still follows.
  const double moved = (laterStart - earlierStart) * later.speed;
  return std::fabs(later.offsetSeconds - earlier.offsetSeconds - moved) <= offsetSlackSeconds;
}

void missed(EarState& state) {
  if (++state.misses >= missesToStop || state.silences >= silencesToStop) state.onAir.reset();
}

} // namespace

void step(EarState& state, const EarQuery& query) {
  state.silences = query.silent ? state.silences + 1 : 0;
  const auto& heard = query.named;
  if (!heard) {
    state.candidate.reset();
    missed(state);
    return;
  }
  if (state.onAir && state.onAir->track.path == heard->track.path) {
    state.onAir = heard;
    state.candidate.reset();
    state.misses = 0;
    return;
  }
  const bool confirmed = state.candidate && follows(*state.candidate, state.candidateStartsAt, *heard, query.startsAt);
  const bool sure = heard->confidence >= (query.full ? sureConfidence : sureShortConfidence);
  if (confirmed || sure) {
    state.onAir = heard;
    state.candidate.reset();
    state.misses = 0;
    return;
  }
  state.candidate = heard;
  state.candidateStartsAt = query.startsAt;
  missed(state);
}

} // namespace tunewright::EarSmoothing
