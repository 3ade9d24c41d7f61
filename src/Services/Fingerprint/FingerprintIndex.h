#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tunewright {

/// A file of the DJ's music as the index knows it.
struct IndexedTrack {
  std::string path;
  std::string artist; ///< empty when neither tags nor the file name give one
  std::string title;
  int64_t modified = 0; ///< the file's modification time, nanoseconds since the epoch
  uint64_t size = 0;    ///< the file's size in bytes
  double seconds = 0;   ///< how much of it was fingerprinted
};

/// One track's entry: the track and every `keptEvery`-th of its frames.
struct IndexEntry {
  IndexedTrack track;
  std::vector<uint32_t> kept;
};

/// Where a query lines up with a track, and how well.
struct IndexMatch {
  size_t track = 0;         ///< index into tracks()
  int32_t offset = 0;       ///< the track's frame under the query's first frame
  double timelineScale = 1; ///< track frames per query frame
  int votes = 0;            ///< query frames whose key found this alignment
  int compared = 0;         ///< frame pairs compared
  double bitErrorRate = 1;  ///< share of differing bits over those pairs
};

/// An inverted index of fingerprints: every kept frame filed under its top
/// `keyBits` bits, so a query's frames vote for (track, offset) pairs and the
/// best are checked bit by bit. Keeping one frame in five holds a large library
/// in memory; Chromaprint's neighbouring frames overlap, so a query still finds
/// its alignment. Immutable once built; searching is thread-safe.
class FingerprintIndex {
public:
  static constexpr int keptEvery = 5;
  static constexpr int keyBits = 16;

  FingerprintIndex() : FingerprintIndex(std::vector<IndexEntry>{}) {}
  explicit FingerprintIndex(std::vector<IndexEntry> entries);
  /// The same from the tracks and their kept frames end to end, track i's at
  /// kept[keptStart[i]] up to kept[keptStart[i + 1]] (tracks.size() + 1
  /// starts, the last kept.size()): a loaded file's, with no vector a track.
  /// Throws TunewrightError when the starts do not fit.
  FingerprintIndex(std::vector<IndexedTrack> tracks, std::vector<uint32_t> keptStart, std::vector<uint32_t> kept);

  /// Every `keptEvery`-th frame, from the first.
  static std::vector<uint32_t> keptFrames(std::span<const uint32_t> frames);

  size_t size() const { return tracks_.size(); }
  const IndexedTrack& track(size_t index) const { return tracks_[index]; }
  std::span<const uint32_t> kept(size_t index) const;

  /// The entries again, for an update that keeps most of them.
  std::vector<IndexEntry> entries() const;

  /// The best alignments of `query`, read with query frame i at track frame
  /// offset + i * timelineScale; at most `limit`, best (lowest bit error) first.
  std::vector<IndexMatch> search(std::span<const uint32_t> query, double timelineScale, size_t limit = 4) const;

  /// Bytes held by frames and postings (not the texts).
  size_t frameBytes() const;

private:
  void fileByKey();
  size_t trackOfKept(uint32_t keptIndex) const;
  void verify(std::span<const uint32_t> query, IndexMatch& match) const;

  std::vector<IndexedTrack> tracks_;
  std::vector<uint32_t> keptStart_; ///< per track, its first frame in kept_; one more at the end
  std::vector<uint32_t> kept_;
  std::vector<uint32_t> bucketStart_; ///< per key, its first posting; one more at the end
  std::vector<uint32_t> postings_;    ///< kept_ indices ordered by key
};

} // namespace tunewright
