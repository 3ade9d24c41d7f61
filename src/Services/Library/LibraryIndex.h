#pragma once

#include "Services/Library/HarmonicFit.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tunewright {

/// One track of the DJ's library.
struct LibraryTrack {
  int64_t id = 0; ///< the library's own number for it
  std::string artist;
  std::string title;
  std::string album;
  std::string genre;
  double bpm = 0;
  std::string key; ///< Camelot notation, empty if unknown
  int64_t rating = 0;
  int64_t timesPlayed = 0;
  std::string location; ///< the audio file
  /// The newest entry of the library's play history for it, if any.
  std::optional<std::chrono::system_clock::time_point> lastPlayed;

  bool operator==(const LibraryTrack&) const = default;
};

/// What the next track should follow, and what it must not be.
struct CandidateQuery {
  std::string key;          ///< the current key in any notation; empty: any key
  double bpm = 0;           ///< the current tempo; 0: any tempo
  double bpmTolerance = 10; ///< how far the counted tempo may be off
  std::string artist;       ///< the track on air, left out (without artist: every track of its title)
  std::string title;
  std::chrono::system_clock::time_point now;
  /// Tracks played this recently are left out.
  std::chrono::seconds playedWithin = std::chrono::hours(3);
  /// More played tracks, as TrackMatching keys (a set list kept elsewhere); the
  /// key of a track without artist leaves out every track of its title.
  std::unordered_set<std::string> alsoPlayed;
  size_t limit = 150;
};

/// A library track that fits, with how it fits.
struct Candidate {
  const LibraryTrack* track = nullptr;
  /// Unset when the current key is unknown.
  std::optional<HarmonicFit::KeyFit> key;
  /// Unset when the current tempo is unknown.
  std::optional<HarmonicFit::TempoFit> tempo;
};

/// The library in memory: looked up by artist and title (TrackMatching), and
/// searched for tracks that mix into the current one. Immutable once built,
/// so any thread may read it.
class LibraryIndex {
public:
  explicit LibraryIndex(std::vector<LibraryTrack> tracks);
  LibraryIndex(const LibraryIndex&) = delete;
  LibraryIndex& operator=(const LibraryIndex&) = delete;

  size_t size() const { return tracks_.size(); }
  const std::vector<LibraryTrack>& tracks() const { return tracks_; }

  /// The library's copy of that recording, or null. Of several copies, the
  /// best rated (then the first) answers. Without an artist, the title alone
  /// matches, whatever the library track's artist.
  const LibraryTrack* find(std::string_view artist, std::string_view title) const;

  /// Up to `query.limit` tracks, one per recording, best first: same key, then
  /// one step round the wheel, then the relative key; then the smallest tempo
  /// difference (half and double time counted); then the best rating. A track
  /// whose key or tempo is unknown is left out when the current one is known,
  /// and so is one outside the tempo window.
  std::vector<Candidate> candidates(const CandidateQuery& query) const;

private:
  struct Entry {
    std::string matchKey;
    std::optional<HarmonicFit::Camelot> camelot;
    bool primary = false; ///< the copy find() answers with
  };

  std::vector<LibraryTrack> tracks_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string_view, size_t> byMatchKey_;
  std::unordered_map<std::string_view, size_t> byTitleKey_; ///< the title part of each match key
};

} // namespace tunewright
