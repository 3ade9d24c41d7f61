#include "Services/Library/LibraryIndex.h"

#include "Services/Library/TrackMatching.h"

#include <algorithm>
#include <cmath>

namespace tunewright {
namespace {

// A match key ends in the key of its title alone: U+001F and the title's words.
std::string_view titlePart(std::string_view matchKey) {
  const size_t at = matchKey.find('\x1f');
  return at == std::string_view::npos ? std::string_view() : matchKey.substr(at);
}

bool withoutArtist(std::string_view matchKey) { return !matchKey.empty() && matchKey.front() == '\x1f'; }

} // namespace

LibraryIndex::LibraryIndex(std::vector<LibraryTrack> tracks) : tracks_(std::move(tracks)) {
  entries_.resize(tracks_.size());
  byMatchKey_.reserve(tracks_.size());
  for (size_t i = 0; i < tracks_.size(); ++i) {
    Entry& entry = entries_[i];
    entry.matchKey = TrackMatching::matchKey(tracks_[i].artist, tracks_[i].title);
    entry.camelot = HarmonicFit::camelot(tracks_[i].key);
  }
  // Keys are views into entries_, which no longer moves.
  for (size_t i = 0; i < tracks_.size(); ++i) {
    if (entries_[i].matchKey.empty()) continue;
    auto [at, added] = byMatchKey_.emplace(entries_[i].matchKey, i);
    if (!added && tracks_[i].rating > tracks_[at->second].rating) at->second = i;
    auto [byTitle, addedTitle] = byTitleKey_.emplace(titlePart(entries_[i].matchKey), i);
    if (!addedTitle && tracks_[i].rating > tracks_[byTitle->second].rating) byTitle->second = i;
  }
  for (const auto& [key, index] : byMatchKey_) entries_[index].primary = true;
}

const LibraryTrack* LibraryIndex::find(std::string_view artist, std::string_view title) const {
  const std::string key = TrackMatching::matchKey(artist, title);
  if (key.empty()) return nullptr;
  // Without an artist, the title alone tells the recording.
  const auto& map = withoutArtist(key) ? byTitleKey_ : byMatchKey_;
  auto at = map.find(key);
  return at == map.end() ? nullptr : &tracks_[at->second];
}

std::vector<Candidate> LibraryIndex::candidates(const CandidateQuery& query) const {
  using HarmonicFit::KeyFit;
  const auto currentKey = HarmonicFit::camelot(query.key);
  const bool tempoKnown = query.bpm > 0 && std::isfinite(query.bpm);
  const std::string onAir = TrackMatching::matchKey(query.artist, query.title);
  // A track played without its artist leaves out every track of its title.
  const bool playedWithoutArtist = std::any_of(query.alsoPlayed.begin(), query.alsoPlayed.end(),
                                               [](const std::string& key) { return withoutArtist(key); });
  const auto playedAfter = query.now - query.playedWithin;

  std::vector<Candidate> found;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    const Entry& entry = entries_[i];
    const LibraryTrack& track = tracks_[i];
    if (!entry.primary || entry.matchKey == onAir) continue;
    if (withoutArtist(onAir) && titlePart(entry.matchKey) == onAir) continue;
    if (track.lastPlayed && *track.lastPlayed >= playedAfter) continue;
    if (query.alsoPlayed.contains(entry.matchKey)) continue;
    if (playedWithoutArtist && query.alsoPlayed.contains(std::string(titlePart(entry.matchKey)))) continue;
    Candidate candidate{&track, std::nullopt, std::nullopt};
    if (currentKey) {
      if (!entry.camelot) continue;
      const KeyFit fit = HarmonicFit::keyFit(*currentKey, *entry.camelot);
      if (fit == KeyFit::none) continue;
      candidate.key = fit;
    }
    if (tempoKnown) {
      if (!(track.bpm > 0)) continue;
      const auto tempo = HarmonicFit::tempoFit(query.bpm, track.bpm);
      if (std::abs(tempo.delta) > query.bpmTolerance) continue;
      candidate.tempo = tempo;
    }
    found.push_back(candidate);
  }

  auto better = [](const Candidate& a, const Candidate& b) {
    const int fitA = a.key ? static_cast<int>(*a.key) : 0;
    const int fitB = b.key ? static_cast<int>(*b.key) : 0;
    if (fitA != fitB) return fitA < fitB;
    const double distanceA = a.tempo ? std::abs(a.tempo->delta) : 0;
    const double distanceB = b.tempo ? std::abs(b.tempo->delta) : 0;
    if (distanceA != distanceB) return distanceA < distanceB;
    if (a.track->rating != b.track->rating) return a.track->rating > b.track->rating;
    return a.track < b.track; // library order
  };
  const size_t keep = std::min(query.limit, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(keep), found.end(), better);
  found.resize(keep);
  return found;
}

} // namespace tunewright
