#pragma once

#include "Services/Library/HarmonicFit.h"
#include "Services/Library/PageAllocator.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  LibraryTrack track;
  /// Unset when the current key is unknown.
  std::optional<HarmonicFit::KeyFit> key;
  /// Unset when the current tempo is unknown.
  std::optional<HarmonicFit::TempoFit> tempo;
};

/// The library in memory: looked up by artist and title (TrackMatching), and
/// searched for tracks that mix into the current one. Compact: every text
/// lives in one buffer, the texts many tracks share (artist, album, genre,
/// key) once, and every track is one fixed-size row; tracks are handed out as
/// copies. Immutable once built, so any thread may read it.
class LibraryIndex {
public:
  /// Builds an index track by track, so a large library is never held twice
  /// (as rows and as the index) while it is read.
  class Builder {
  public:
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    void add(const LibraryTrack& track);
    /// The newest play of the track with that id; the tracks were added in
    /// increasing id order. An unknown id is ignored.
    void played(int64_t id, std::chrono::system_clock::time_point at);
    size_t size() const;
    LibraryIndex build() &&;

  private:
    struct Interned;
    std::unique_ptr<LibraryIndex> index_;
    std::unique_ptr<Interned> interned_;
  };

  explicit LibraryIndex(const std::vector<LibraryTrack>& tracks);
  LibraryIndex(LibraryIndex&&) noexcept = default;
  LibraryIndex& operator=(LibraryIndex&&) noexcept = default;
  LibraryIndex(const LibraryIndex&) = delete;
  LibraryIndex& operator=(const LibraryIndex&) = delete;

  size_t size() const { return rows_.size(); }
  /// The track at `position` (0 to size() - 1), in the order it was added.
  LibraryTrack track(size_t position) const;

  /// The library's copy of that recording, or none. Of several copies, the
  /// best rated (then the first) answers. Without an artist, the title alone
  /// matches, whatever the library track's artist.
  std::optional<LibraryTrack> find(std::string_view artist, std::string_view title) const;
  /// The track whose audio file is `location` (the same path, as written), or
  /// none; of several, the first. Reads every track: for a look-up now and
  /// then (a track going on air), not for a loop.
  std::optional<LibraryTrack> findAt(std::string_view location) const;

  /// Up to `query.limit` tracks, one per recording, best first: same key, then
  /// one step round the wheel, then the relative key; then the smallest tempo
  /// difference (half and double time counted); then the best rating; then
  /// library order. A track whose key or tempo is unknown is left out when
  /// the current one is known, and so is one outside the tempo window. Looks
  /// only at the tracks of fitting keys within the tempo window.
  std::vector<Candidate> candidates(const CandidateQuery& query) const;

private:
  LibraryIndex() = default;

  /// Where a text is in text_.
  struct Span {
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  /// A text of one track: its offset in text_ and its length, or, for one
  /// of 64 KiB and more (length `longText`), its number in shared_.
  struct Own {
    uint32_t at = 0;
    uint16_t length = 0;
  };
  static constexpr uint16_t longText = UINT16_MAX;
  /// One track in 72 bytes. Texts shared by many tracks are numbers into shared_.
  struct Row {
    int64_t id = 0;
    double bpm = 0;
    int64_t lastPlayed = 0; ///< system-clock ticks; noPlay for none
    uint32_t matchHash = 0; ///< of TrackMatching::matchKey; 0 for none
    uint32_t titleHash = 0; ///< of the match key's title part (TrackMatching::titleKey)
    uint32_t titleAt = 0, locationAt = 0;
    uint16_t titleLength = 0, locationLength = 0;
    uint32_t artist = 0, album = 0, genre = 0, key = 0;
    int32_t rating = 0;      ///< held to 32 bits
    int32_t timesPlayed = 0; ///< held to 32 bits
  };
  static_assert(sizeof(Row) == 72);
  static constexpr int64_t noPlay = INT64_MIN;
  static constexpr uint32_t empty = UINT32_MAX;

  std::string_view text(Span span) const { return {text_.data() + span.offset, span.length}; }
  std::string_view shared(uint32_t number) const { return text(shared_[number]); }
  std::string_view own(uint32_t at, uint16_t length) const {
    return length == longText ? shared(at) : text(Span{at, length});
  }
  std::string_view title(const Row& row) const { return own(row.titleAt, row.titleLength); }
  std::string_view location(const Row& row) const { return own(row.locationAt, row.locationLength); }
  std::string matchKeyOf(const Row& row) const;
  std::string titleKeyOf(const Row& row) const;
  /// The row whose key (`keyOf`) is `key` in a table of `slots`, or `empty`.
  template <typename Hash, typename KeyOf>
  uint32_t lookUp(const PageVector<uint32_t>& slots, Hash hash, KeyOf keyOf, std::string_view key) const;
  /// Fills `slots` with the best rated (then the first) row of every key.
  template <typename Hash, typename KeyOf> void elect(PageVector<uint32_t>& slots, Hash hash, KeyOf keyOf);
  void finish();

  PageVector<char> text_;           ///< every text, back to back
  PageVector<Span> shared_;         ///< the texts tracks share
  PageVector<Row> rows_;            ///< in the order added
  PageVector<uint32_t> slots_;      ///< open addressing by matchHash: primary rows, else `empty`
  PageVector<uint32_t> titleSlots_; ///< by titleHash: the row a title alone finds, else `empty`
  /// The primary rows by Camelot code (wheel) then tempo; a code's rows start
  /// at byWheelStart_[wheel]. Rows without a usable tempo lead each code.
  PageVector<uint32_t> byWheel_;
  std::vector<uint32_t> byWheelStart_;
};

} // namespace tunewright
