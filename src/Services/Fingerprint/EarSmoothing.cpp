#include "Services/Fingerprint/EarSmoothing.h"

namespace tunewright::EarSmoothing {

void step(EarState& state, const std::optional<Identification>& heard) {
  if (!heard) {
    state.candidate.clear();
    state.agreeing = 0;
    if (++state.misses >= missesToStop) state.onAir.reset();
    return;
  }
  state.misses = 0;
  if (state.onAir && state.onAir->track.path == heard->track.path) {
    state.onAir = heard;
    state.candidate.clear();
    state.agreeing = 0;
    return;
  }
  state.agreeing = state.candidate == heard->track.path ? state.agreeing + 1 : 1;
  state.candidate = heard->track.path;
  if (state.agreeing >= 2 || heard->confidence >= sureConfidence) {
    state.onAir = heard;
    state.candidate.clear();
    state.agreeing = 0;
  }
}

} // namespace tunewright::EarSmoothing
