/*
 * Turns library candidates into recommendations with a score and a short explanation, and attaches
 * library matches to recommendations that came from elsewhere. The score and the words both derive
 * from the key and tempo fit already stored in the candidate; an unset fit adds no words. Nothing
 * is kept between calls.
 */
#include "Services/Library/LibraryPicks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace tunewright::LibraryPicks {
namespace {

using HarmonicFit::KeyFit;

// One decimal at most, whatever the process locale.
std::string tempoNumber(double value) {
  char buffer[64];
  // 127.94 becomes "127.9" and 127.96 "128": a whole result is printed without its decimal.
  const double rounded = std::round(value * 10) / 10;
  auto end = std::abs(rounded - std::round(rounded)) < 1e-9
                 ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(std::llround(rounded)))
                 : std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 1);
  return std::string(buffer, end.ptr);
}

std::string keyWords(KeyFit fit, const std::string& key) {
  switch (fit) {
  case KeyFit::same:
    return "Same key";
  case KeyFit::adjacent:
    return "Adjacent key (" + key + ")";
  case KeyFit::relative: {
    // Takes `key` to be in Camelot notation, where a final B means major.
    std::string words = key.ends_with('B') ? "Relative major (" : "Relative minor (";
    words += key;
    words += ')';
    return words;
  }
  case KeyFit::none:
    break;
  }
  return "Key " + key;
}

std::string tempoWords(const HarmonicFit::TempoFit& tempo) {
  std::string words;
  // Anything smaller would round to "0 BPM". The difference is that of the counted tempo: a track
  // at 62 against 120 reads "+4 BPM at double time".
  if (std::abs(tempo.delta) < 0.05)
    words = "same tempo";
  else
    words = (tempo.delta > 0 ? "+" : "-") + tempoNumber(std::abs(tempo.delta)) + " BPM";
  if (tempo.factor == 2) words += " at double time";
  if (tempo.factor == 0.5) words += " at half time";
  return words;
}

} // namespace

LibraryMatch match(const LibraryTrack& track) { return {track.location, track.bpm, track.key, track.rating}; }

// Each key fit has its own band, so tempo cannot lift a track past a better key: same 100 to 80,
// adjacent 79 to 60, the rest 59 to 40; an unknown key gets 70 to 50.
int64_t compatibilityScore(const Candidate& candidate, double bpmTolerance) {
  double top = 70;
  double span = 20;
  if (candidate.key) {
    switch (*candidate.key) {
    case KeyFit::same:
      top = 100;
      break;
    case KeyFit::adjacent:
      top = 79, span = 19;
      break;
    case KeyFit::relative:
    case KeyFit::none:
      top = 59, span = 19;
      break;
    }
  }
  // The part of the tolerance used up: an adjacent key 4 BPM off with a tolerance of 10 scores 79
  // - 19 * 0.4 = 71.4, so 71. Without a tempo fit or a positive tolerance nothing is taken off.
  const double share =
      candidate.tempo && bpmTolerance > 0 ? std::min(1.0, std::abs(candidate.tempo->delta) / bpmTolerance) : 0;
  return std::clamp<int64_t>(std::llround(top - span * share), 0, 100);
}

std::string explanation(const Candidate& candidate) {
  const LibraryTrack& track = candidate.track;
  std::string words;
  // Only the first part is capitalized, whichever it is: "Same key, +2 BPM, rated 4/5". The cast
  // matters because toupper is undefined for negative values.
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (words.empty()) {
      words = part;
      words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    } else {
      words += ", " + part;
    }
  };
  if (candidate.key) add(keyWords(*candidate.key, track.key));
  if (candidate.tempo) add(tempoWords(*candidate.tempo));
  if (track.rating > 0) add("rated " + std::to_string(track.rating) + "/5");
  if (words.empty()) words = "From your library";
  return words;
}

// `bpmTolerance` should be the one the candidate was searched with, as it sets the scale of the
// score.
Recommendation recommendation(const Candidate& candidate, double bpmTolerance) {
  const LibraryTrack& track = candidate.track;
  Recommendation next;
  next.song = track.title;
  next.artist = track.artist;
  next.album = track.album;
  next.bpm = track.bpm;
  next.key = track.key;
  next.genre = track.genre;
  next.energy = 0;
  next.compatibilityScore = compatibilityScore(candidate, bpmTolerance);
  next.explanation = explanation(candidate);
  next.library = match(track);
  return next;
}

// Overwrites the match of each entry: without an index, or when the track is not found, an earlier
// match is cleared.
void mark(std::vector<Recommendation>& recommendations, const LibraryIndex* index) {
  for (auto& next : recommendations) {
    const auto track = index ? index->find(next.artist, next.song) : std::nullopt;
    next.library = track ? std::optional<LibraryMatch>(match(*track)) : std::nullopt;
  }
}

} // namespace tunewright::LibraryPicks
