#pragma once

#include "Services/Fingerprint/FingerprintIndex.h"

#include <cstdint>
#include <optional>
#include <span>

namespace tunewright {

/// A recording named from the index.
struct Identification {
  IndexedTrack track;
  double offsetSeconds = 0; ///< where in the track the recording starts
  double speed = 1;         ///< playback speed: the pitch fader (pitch and tempo) or key-locked tempo
  bool keyLocked = false;   ///< the speed changed the tempo only
  double confidence = 0;    ///< 0..1, from how many bits agree
};

/// Names the track in a recording: the recording's frames are searched at
/// every speed a pitch fader reaches (the recording declared at another rate,
/// which undoes a change of pitch and tempo together) and at every key-locked
/// tempo (the query's timeline stretched), and the best alignment is accepted
/// only when its bits agree far beyond chance. Stateless and thread-safe.
namespace TrackIdentifier {

/// How far from 1 the speed search goes, and in what steps.
inline constexpr double speedReach = 0.065;
inline constexpr double speedStep = 0.005;

/// Accepted alignments differ in fewer bits than this share over a 10 s
/// recording (about 12 frames compared)...
inline constexpr double acceptedBitErrorRate = 0.14;
inline constexpr int shortCompared = 12;
/// ...in fewer than this share over the fewest frames compared (a recording
/// hanging over a track's end lines up with a few of its frames only, where
/// chance finds close ones), rising to acceptedBitErrorRate at fewCompared
/// (a 10 s recording key-locked 6 % slower compares 11)...
inline constexpr double acceptedFewBitErrorRate = 0.10;
inline constexpr int fewCompared = 9;
/// ...and, with more frames compared, leaving chance less room, in up to this
/// share over a 30 s one: a transition's louder track, its bits disturbed by
/// the other one, is named from a longer recording...
inline constexpr double acceptedLongBitErrorRate = 0.185;
inline constexpr int longCompared = 45;
/// ...over at least this many compared frames.
inline constexpr int leastCompared = 6;

/// The share of differing bits an alignment over `compared` frames must stay
/// under: in straight lines from acceptedFewBitErrorRate at leastCompared to
/// acceptedBitErrorRate from fewCompared to shortCompared, and on to
/// acceptedLongBitErrorRate at longCompared and beyond.
double acceptedBelow(int compared);

/// The track `mono` (signed 16-bit at Fingerprinter::frameSampleRate) holds,
/// or none when no alignment is accepted or the recording is silent. With
/// `expected` (the track on air), its own speed is searched first, and when
/// that names it the other speeds are not searched.
std::optional<Identification> identify(const FingerprintIndex& index, std::span<const int16_t> mono,
                                       const Identification* expected = nullptr);

/// `expected` (the track on air) when `mono` holds it at the speed it was
/// heard at, else none: one speed searched, a cheap check of a long recording.
std::optional<Identification> confirm(const FingerprintIndex& index, std::span<const int16_t> mono,
                                      const Identification& expected);

/// Quieter than about -50 dBFS on average: a silent room, nothing to name.
bool silent(std::span<const int16_t> mono);

/// The best alignment at any speed, accepted or not (for calibration).
std::optional<IndexMatch> bestMatch(const FingerprintIndex& index, std::span<const int16_t> mono,
                                    double* speed = nullptr, bool* keyLocked = nullptr);

} // namespace TrackIdentifier
} // namespace tunewright
