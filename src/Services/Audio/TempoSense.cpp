/*
 * Folds a tempo into the DJ range, then lets a known source tempo choose between it, its half and
 * its double.
 */
#include "Services/Audio/TempoSense.h"

#include <cmath>

namespace tunewright::TempoSense {

double forDj(double analysed, double sourceBpm) {
  // Zero would double forever and infinity would halve forever in the loops below.
  if (!std::isfinite(analysed) || analysed <= 0) return 0;
  double bpm = analysed;
  while (bpm < slowest) bpm *= 2;
  while (bpm >= fastest) bpm /= 2;
  if (!std::isfinite(sourceBpm) || sourceBpm <= 0) return bpm;
  double best = bpm;
  // With 87 analysed and 174 from the source, 174 wins at distance 0. The choice may leave the
  // range: 100 against 50 gives 50.
  for (double candidate : {bpm / 2, bpm * 2}) {
    if (std::fabs(std::log(candidate / sourceBpm)) < std::fabs(std::log(best / sourceBpm))) best = candidate;
  }
  return best;
}

} // namespace tunewright::TempoSense
