#include "Services/Fingerprint/FingerprintIndex.h"

#include "Models/TunewrightError.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace tunewright {
namespace {

constexpr uint32_t keyOf(uint32_t frame) { return frame >> (32 - FingerprintIndex::keyBits); }

// Votes within this many frames of each other count for one alignment: a
// tempo change with key lock drifts the query against the track.
constexpr int32_t voteBin = 2;
// How far a checked alignment may move to find the kept frames' best fit.
constexpr int32_t verifyReach = 3;
// A key this common (silence, a held tone) says nothing about which track
// plays, and would cost a vote for every one of its postings.
constexpr uint32_t commonKey = 4096;

} // namespace

FingerprintIndex::FingerprintIndex(std::vector<IndexEntry> entries) {
  size_t total = 0;
  for (const IndexEntry& entry : entries) total += entry.kept.size();
  if (total >= std::numeric_limits<uint32_t>::max()) throw TunewrightError("the fingerprint index is too large");
  tracks_.reserve(entries.size());
  keptStart_.reserve(entries.size() + 1);
  kept_.reserve(total);
  for (IndexEntry& entry : entries) {
    keptStart_.push_back(uint32_t(kept_.size()));
    kept_.insert(kept_.end(), entry.kept.begin(), entry.kept.end());
    tracks_.push_back(std::move(entry.track));
    std::vector<uint32_t>().swap(entry.kept);
  }
  keptStart_.push_back(uint32_t(kept_.size()));
  fileByKey();
}

FingerprintIndex::FingerprintIndex(std::vector<IndexedTrack> tracks, std::vector<uint32_t> keptStart,
                                   std::vector<uint32_t> kept)
    : tracks_(std::move(tracks)), keptStart_(std::move(keptStart)), kept_(std::move(kept)) {
  if (kept_.size() >= std::numeric_limits<uint32_t>::max()) throw TunewrightError("the fingerprint index is too large");
  const bool fits = keptStart_.size() == tracks_.size() + 1 && keptStart_.front() == 0 &&
                    keptStart_.back() == kept_.size() && std::is_sorted(keptStart_.begin(), keptStart_.end());
  if (!fits) throw TunewrightError("the fingerprint index's tracks do not fit its frames");
  fileByKey();
}

void FingerprintIndex::fileByKey() {
  // A counting sort by key: one pass to count, one to place.
  bucketStart_.assign((size_t(1) << keyBits) + 1, 0);
  for (uint32_t frame : kept_) ++bucketStart_[keyOf(frame) + 1];
  for (size_t key = 1; key < bucketStart_.size(); ++key) bucketStart_[key] += bucketStart_[key - 1];
  postings_.resize(kept_.size());
  std::vector<uint32_t> next(bucketStart_.begin(), bucketStart_.end() - 1);
  for (uint32_t index = 0; index < kept_.size(); ++index) postings_[next[keyOf(kept_[index])]++] = index;
}

std::vector<uint32_t> FingerprintIndex::keptFrames(std::span<const uint32_t> frames) {
  std::vector<uint32_t> out;
  out.reserve(frames.size() / keptEvery + 1);
  for (size_t at = 0; at < frames.size(); at += keptEvery) out.push_back(frames[at]);
  return out;
}

std::span<const uint32_t> FingerprintIndex::kept(size_t index) const {
  return std::span<const uint32_t>(kept_).subspan(keptStart_[index], keptStart_[index + 1] - keptStart_[index]);
}

std::vector<IndexEntry> FingerprintIndex::entries() const {
  std::vector<IndexEntry> out;
  out.reserve(tracks_.size());
  for (size_t index = 0; index < tracks_.size(); ++index) {
    const auto frames = kept(index);
    out.push_back({tracks_[index], std::vector<uint32_t>(frames.begin(), frames.end())});
  }
  return out;
}

size_t FingerprintIndex::frameBytes() const {
  return (kept_.capacity() + postings_.capacity() + bucketStart_.capacity() + keptStart_.capacity()) * sizeof(uint32_t);
}

size_t FingerprintIndex::trackOfKept(uint32_t keptIndex) const {
  // keptStart_ is sorted; the track is the last one starting at or before the index.
  const auto it = std::upper_bound(keptStart_.begin(), keptStart_.end() - 1, keptIndex);
  return size_t(it - keptStart_.begin()) - 1;
}

void FingerprintIndex::verify(std::span<const uint32_t> query, IndexMatch& match) const {
  const auto frames = kept(match.track);
  const int32_t best = match.offset;
  for (int32_t offset = best - verifyReach; offset <= best + verifyReach; ++offset) {
    int compared = 0, differing = 0;
    // Each kept frame the query spans against the query frame nearest it: on
    // a stretched timeline (key lock) every one of them is compared once.
    const auto first = std::max<int64_t>(0, (int64_t(offset) + keptEvery - 1) / keptEvery);
    for (auto keptIndex = size_t(first); keptIndex < frames.size(); ++keptIndex) {
      const double along = double(int64_t(keptIndex) * keptEvery - offset) / match.timelineScale;
      const auto i = std::lround(along);
      if (i < 0) continue;
      if (size_t(i) >= query.size()) break;
      ++compared;
      differing += std::popcount(query[size_t(i)] ^ frames[keptIndex]);
    }
    if (compared == 0) continue;
    const double rate = double(differing) / (32.0 * compared);
    if (rate < match.bitErrorRate) {
      match.bitErrorRate = rate;
      match.compared = compared;
      match.offset = offset;
    }
  }
}

std::vector<IndexMatch> FingerprintIndex::search(std::span<const uint32_t> query, double timelineScale,
                                                 size_t limit) const {
  if (query.empty() || kept_.empty()) return {};
  // (track, binned offset) -> votes; offsets may be a little negative at a track's start.
  std::unordered_map<uint64_t, int> votes;
  votes.reserve(query.size() * 8);
  constexpr int64_t bias = int64_t(1) << 30;
  for (size_t i = 0; i < query.size(); ++i) {
    const uint32_t key = keyOf(query[i]);
    if (bucketStart_[key + 1] - bucketStart_[key] > commonKey) continue;
    const auto shift = int64_t(std::lround(double(i) * timelineScale));
    for (uint32_t at = bucketStart_[key]; at < bucketStart_[key + 1]; ++at) {
      const uint32_t keptIndex = postings_[at];
      const size_t track = trackOfKept(keptIndex);
      const int64_t position = int64_t(keptIndex - keptStart_[track]) * keptEvery;
      const int64_t bin = (position - shift + bias) / voteBin;
      ++votes[(uint64_t(track) << 32) | uint64_t(bin)];
    }
  }
  std::vector<IndexMatch> matches;
  for (const auto& [where, count] : votes) {
    if (count < 2) continue;
    IndexMatch match;
    match.track = size_t(where >> 32);
    match.offset = int32_t(int64_t(where & 0xffffffffu) * voteBin - bias);
    match.timelineScale = timelineScale;
    match.votes = count;
    matches.push_back(match);
  }
  // Check the most voted alignments only.
  const size_t checked = std::min<size_t>(matches.size(), std::max<size_t>(limit * 2, 8));
  std::partial_sort(matches.begin(), matches.begin() + ptrdiff_t(checked), matches.end(),
                    [](const IndexMatch& a, const IndexMatch& b) { return a.votes > b.votes; });
  matches.resize(checked);
  for (IndexMatch& match : matches) verify(query, match);
  std::sort(matches.begin(), matches.end(),
            [](const IndexMatch& a, const IndexMatch& b) { return a.bitErrorRate < b.bitErrorRate; });
  if (matches.size() > limit) matches.resize(limit);
  return matches;
}

} // namespace tunewright
