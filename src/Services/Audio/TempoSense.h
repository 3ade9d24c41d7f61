#pragma once

/// Tempo as a DJ counts it: analysers often hear half or double the tempo
/// (drum and bass at 174 read as 87).
namespace tunewright::TempoSense {

inline constexpr double slowest = 78;
inline constexpr double fastest = 180;

/// `analysed` halved or doubled into [slowest, fastest); when the track's
/// source gave a tempo, the one of ×½, ×1, ×2 of that which lies nearest to it
/// (by ratio). 0, negative or non-finite input gives 0.
double forDj(double analysed, double sourceBpm = 0);

} // namespace tunewright::TempoSense
