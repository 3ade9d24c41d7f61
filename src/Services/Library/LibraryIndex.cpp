/*
 * Packs library tracks into flat buffers and fixed-size rows, then answers look-ups and searches
 * from them. The builder appends texts and rows and stamps plays; its last step elects one row per
 * recording and per title into two hash tables, and sorts the elected recordings by Camelot code
 * and tempo. A look-up by artist and title goes through the hash tables, while the search for
 * candidates walks the sorted order. These tables hold row positions, so they are valid only while
 * the rows stay in place with the same texts, key, tempo and rating.
 */
#include "Services/Library/LibraryIndex.h"

#include "Services/Library/TrackMatching.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace tunewright {
namespace {

constexpr size_t wheels = 25; // no code, then 1A, 1B ... 12A, 12B

// Gives 1A the number 1, 8B (8 - 1) * 2 + 2 = 16 and 12B 24. The code's number must be 1 to 12,
// since the result indexes arrays of `wheels` entries.
uint8_t wheelOf(const std::optional<HarmonicFit::Camelot>& code) {
  if (!code) return 0;
  return static_cast<uint8_t>((code->number - 1) * 2 + (code->letter == 'B' ? 2 : 1));
}

// Undoes wheelOf for 1 to 24: 16 gives 15 / 2 + 1 = 8 and, 15 being odd, B. Not for 0, where the
// unsigned subtraction would wrap.
HarmonicFit::Camelot codeOf(size_t wheel) {
  return {static_cast<int>((wheel - 1) / 2 + 1), (wheel - 1) % 2 ? 'B' : 'A'};
}

// 0 stands for no key at all.
uint32_t hashOf(std::string_view matchKey) {
  if (matchKey.empty()) return 0;
  const uint64_t full = std::hash<std::string_view>{}(matchKey);
  const auto hash = static_cast<uint32_t>(full ^ (full >> 32));
  // A real key that folds to 0 moves to 1, so 0 keeps its meaning. Sharing a hash does no harm:
  // whoever compares hashes compares the keys too.
  return hash ? hash : 1;
}

// Clamps instead of wrapping: 3,000,000,000 becomes 2,147,483,647, so a huge value still ranks as
// huge and does not turn negative.
int32_t narrow(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A match key ends in the key of its title alone: U+001F and the title's words.
std::string_view titlePart(std::string_view matchKey) {
  // The separator stays in the result, so a title part reads exactly like the match key of a track
  // without artist, and the two can be compared directly.
  const size_t at = matchKey.find('\x1f');
  return at == std::string_view::npos ? std::string_view() : matchKey.substr(at);
}

bool withoutArtist(std::string_view matchKey) { return !matchKey.empty() && matchKey.front() == '\x1f'; }

// The smallest power of two that holds `count` at most three quarters full.
size_t tableSize(size_t count) {
  // 12 rows fit 16 slots (48 is not below 48), 13 need 32. The free quarter ends each probe for an
  // absent key, and the power of two lets a mask replace the modulo.
  size_t capacity = 16;
  while (capacity * 3 < count * 4) capacity *= 2;
  return capacity;
}

// Where a row sorts by tempo: its tempo, or -1 when no tempo window can hold it.
double tempoOrder(double bpm) { return bpm > 0 && std::isfinite(bpm) ? bpm : -1; }

} // namespace

// The number in shared_ of each text seen so far; needed only while tracks are added.
struct LibraryIndex::Builder::Interned {
  std::unordered_map<std::string, uint32_t> numbers;
};

// LibraryIndex's default constructor is private, out of reach for make_unique, hence the plain
// new.
LibraryIndex::Builder::Builder() : index_(new LibraryIndex()), interned_(std::make_unique<Interned>()) {}
// Defaulted here and not in the header, because unique_ptr can destroy an Interned only where that
// type is complete.
LibraryIndex::Builder::~Builder() = default;
LibraryIndex::Builder::Builder(Builder&&) noexcept = default;
LibraryIndex::Builder& LibraryIndex::Builder::operator=(Builder&&) noexcept = default;

size_t LibraryIndex::Builder::size() const { return index_->rows_.size(); }

void LibraryIndex::Builder::add(const LibraryTrack& track) {
  LibraryIndex& index = *index_;
  auto append = [&index](std::string_view text) {
    // Offsets and lengths are 32 bits wide. Tested before the insert, so a text that does not fit
    // leaves text_ as it was.
    if (index.text_.size() + text.size() > std::numeric_limits<uint32_t>::max())
      throw std::length_error("library texts beyond 4 GiB");
    Span span{static_cast<uint32_t>(index.text_.size()), static_cast<uint32_t>(text.size())};
    index.text_.insert(index.text_.end(), text.begin(), text.end());
    return span;
  };
  auto intern = [&](const std::string& text) {
    // The number offered is the one the push below will fill: with five shared texts a new one
    // becomes number 5, while a known text keeps its old number.
    auto [at, added] = interned_->numbers.try_emplace(text, static_cast<uint32_t>(index.shared_.size()));
    if (added) index.shared_.push_back(append(text));
    return at->second;
  };
  // A track's own texts, in text_ by offset, or kept among the shared ones when long.
  auto own = [&](const std::string& text, uint32_t& at, uint16_t& length) {
    // 65,535 is the mark for a long text, so 65,534 bytes is the longest stored by offset. For a
    // longer one `at` holds a number in shared_, and the text is not interned.
    if (text.size() < longText) {
      const Span span = append(text);
      at = span.offset;
      length = static_cast<uint16_t>(span.length);
    } else {
      at = static_cast<uint32_t>(index.shared_.size());
      index.shared_.push_back(append(text));
      length = longText;
    }
  };
  Row row;
  row.id = track.id;
  row.bpm = track.bpm;
  row.lastPlayed = track.lastPlayed ? track.lastPlayed->time_since_epoch().count() : noPlay;
  // Only the hashes of the key are kept; matchKeyOf makes the key again from the row's texts when
  // a hash agrees.
  const std::string matchKey = TrackMatching::matchKey(track.artist, track.title);
  row.matchHash = hashOf(matchKey);
  row.titleHash = hashOf(titlePart(matchKey));
  own(track.title, row.titleAt, row.titleLength);
  own(track.location, row.locationAt, row.locationLength);
  row.artist = intern(track.artist);
  row.album = intern(track.album);
  row.genre = intern(track.genre);
  row.key = intern(track.key);
  row.rating = narrow(track.rating);
  row.timesPlayed = narrow(track.timesPlayed);
  index.rows_.push_back(row);
}

// A binary search by id, which is why the order of adding matters. The time replaces whatever the
// row held without comparing, so the last call for an id wins.
void LibraryIndex::Builder::played(int64_t id, std::chrono::system_clock::time_point at) {
  auto& rows = index_->rows_;
  auto row = std::lower_bound(rows.begin(), rows.end(), id, [](const Row& r, int64_t wanted) { return r.id < wanted; });
  if (row != rows.end() && row->id == id) row->lastPlayed = at.time_since_epoch().count();
}

LibraryIndex LibraryIndex::Builder::build() && {
  // The map goes first, so its memory is free before finish() allocates the tables. The builder is
  // spent afterwards: add() needs both members.
  interned_.reset();
  index_->finish();
  return std::move(*index_);
}

LibraryIndex::LibraryIndex(const std::vector<LibraryTrack>& tracks) {
  Builder builder;
  for (const auto& track : tracks) builder.add(track);
  *this = std::move(builder).build();
}

std::string LibraryIndex::matchKeyOf(const Row& row) const {
  return TrackMatching::matchKey(shared(row.artist), title(row));
}

std::string LibraryIndex::titleKeyOf(const Row& row) const { return std::string(titlePart(matchKeyOf(row))); }

// Linear probing from the hash's own slot, wrapping at the end: with 16 slots, hash 31 starts at
// 15 and goes on at 0. An empty slot proves the key absent, since elect() fills the first free
// slot on the same path and removes nothing. The key is built only for rows whose hash agrees.
template <typename Hash, typename KeyOf>
uint32_t LibraryIndex::lookUp(const PageVector<uint32_t>& slots, Hash hash, KeyOf keyOf, std::string_view key) const {
  const uint32_t wanted = hashOf(key);
  if (wanted == 0 || slots.empty()) return empty;
  const size_t mask = slots.size() - 1;
  for (size_t slot = wanted & mask;; slot = (slot + 1) & mask) {
    const uint32_t at = slots[slot];
    if (at == empty) return empty;
    if (hash(rows_[at]) == wanted && keyOf(rows_[at]) == key) return at;
  }
}

template <typename Hash, typename KeyOf> void LibraryIndex::elect(PageVector<uint32_t>& slots, Hash hash, KeyOf keyOf) {
  slots.assign(tableSize(rows_.size()), empty);
  const size_t mask = slots.size() - 1;
  for (uint32_t i = 0; i < rows_.size(); ++i) {
    const uint32_t wanted = hash(rows_[i]);
    // A row without a key gets no slot; left out of slots_, it is no candidate either.
    if (wanted == 0) continue;
    std::string key; // made only when another row has the same hash
    for (size_t slot = wanted & mask;; slot = (slot + 1) & mask) {
      uint32_t& at = slots[slot];
      if (at == empty) {
        at = i;
        break;
      }
      if (hash(rows_[at]) != wanted) continue;
      if (key.empty()) key = keyOf(rows_[i]);
      if (keyOf(rows_[at]) != key) continue;
      // Replaced in place: both rows have the same key, so the probe paths of other keys stay
      // intact. Ratings 3, 5, 5 elect the second row.
      if (rows_[i].rating > rows_[at].rating) at = i; // the best rated copy answers, else the first
      break;
    }
  }
}

// Runs once, after the last add(). The match table must be filled before the candidate order,
// which takes its rows from it.
void LibraryIndex::finish() {
  text_.shrink_to_fit();
  shared_.shrink_to_fit();
  rows_.shrink_to_fit();
  elect(
      slots_, [](const Row& row) { return row.matchHash; }, [this](const Row& row) { return matchKeyOf(row); });
  elect(
      titleSlots_, [](const Row& row) { return row.titleHash; }, [this](const Row& row) { return titleKeyOf(row); });

  std::vector<bool> primary(rows_.size());
  for (uint32_t at : slots_)
    if (at != empty) primary[at] = true;

  // The Camelot code of every shared text, asked once per text, not per track.
  std::vector<uint8_t> wheelOfKey(shared_.size(), 0);
  // Kept apart from wheelOfKey, where 0 is also a valid answer: no code.
  std::vector<bool> keyAsked(shared_.size());
  std::vector<uint8_t> wheel(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    const uint32_t key = rows_[i].key;
    if (!keyAsked[key]) {
      keyAsked[key] = true;
      wheelOfKey[key] = wheelOf(HarmonicFit::camelot(shared(key)));
    }
    wheel[i] = wheelOfKey[key];
  }

  // A counting sort: counts go one place up, so the running sum turns them into starts. Two rows
  // without code and three of 1A count as 0, 2, 3 and sum to 0, 2, 5: the 1A rows take places 2 to
  // 4.
  byWheelStart_.assign(wheels + 1, 0);
  for (size_t i = 0; i < rows_.size(); ++i)
    if (primary[i]) ++byWheelStart_[wheel[i] + 1];
  for (size_t w = 1; w <= wheels; ++w) byWheelStart_[w] += byWheelStart_[w - 1];
  byWheel_.assign(byWheelStart_[wheels], 0);
  // A copy to advance while placing, as the starts themselves must survive for candidates().
  std::vector<uint32_t> next(byWheelStart_.begin(), byWheelStart_.end() - 1);
  for (uint32_t i = 0; i < rows_.size(); ++i)
    if (primary[i]) byWheel_[next[wheel[i]]++] = i;
  for (size_t w = 0; w < wheels; ++w) {
    // Sorted by tempoOrder, not by raw tempo, because a NaN would break the ordering the sort
    // requires. The binary search in candidates() relies on the same order.
    std::stable_sort(byWheel_.begin() + byWheelStart_[w], byWheel_.begin() + byWheelStart_[w + 1],
                     [this](uint32_t a, uint32_t b) { return tempoOrder(rows_[a].bpm) < tempoOrder(rows_[b].bpm); });
  }
}

LibraryTrack LibraryIndex::track(size_t position) const {
  // Throws std::out_of_range for a position past the end.
  const Row& row = rows_.at(position);
  LibraryTrack track;
  track.id = row.id;
  track.artist = shared(row.artist);
  track.title = title(row);
  track.album = shared(row.album);
  track.genre = shared(row.genre);
  track.bpm = row.bpm;
  track.key = shared(row.key);
  track.rating = row.rating;
  track.timesPlayed = row.timesPlayed;
  track.location = location(row);
  if (row.lastPlayed != noPlay)
    track.lastPlayed = std::chrono::system_clock::time_point(std::chrono::system_clock::duration(row.lastPlayed));
  return track;
}

std::optional<LibraryTrack> LibraryIndex::find(std::string_view artist, std::string_view title) const {
  // An artistless key starts with the separator and so is itself a title key. An empty key hashes
  // to 0 and finds nothing.
  const std::string key = TrackMatching::matchKey(artist, title);
  // Without an artist, the title alone tells the recording.
  const uint32_t at = withoutArtist(key) ? lookUp(
                                               titleSlots_, [](const Row& row) { return row.titleHash; },
                                               [this](const Row& row) { return titleKeyOf(row); }, key)
                                         : lookUp(
                                               slots_, [](const Row& row) { return row.matchHash; },
                                               [this](const Row& row) { return matchKeyOf(row); }, key);
  if (at == empty) return std::nullopt;
  return track(at);
}

std::optional<LibraryTrack> LibraryIndex::findAt(std::string_view location) const {
  // Otherwise the first track without a location would answer.
  if (location.empty()) return std::nullopt;
  // The stored length rules out most texts unread; a long one carries only the mark, so it has to
  // be compared.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].locationLength == location.size() || rows_[i].locationLength == longText)
      if (this->location(rows_[i]) == location) return track(i);
  return std::nullopt;
}

std::vector<Candidate> LibraryIndex::candidates(const CandidateQuery& query) const {
  using HarmonicFit::KeyFit;
  const auto currentKey = HarmonicFit::camelot(query.key);
  const bool tempoKnown = query.bpm > 0 && std::isfinite(query.bpm);
  const double tolerance = query.bpmTolerance;
  const std::string onAir = TrackMatching::matchKey(query.artist, query.title);
  const uint32_t onAirHash = hashOf(onAir);
  // A track on air or played without its artist leaves out every track of its title.
  const uint32_t onAirTitleHash = withoutArtist(onAir) ? onAirHash : 0;
  std::unordered_set<uint32_t> playedHashes, playedTitleHashes;
  // The hashes are a first sieve: a row's key is built and looked up in alsoPlayed only when its
  // hash is here.
  for (const auto& key : query.alsoPlayed) (withoutArtist(key) ? playedTitleHashes : playedHashes).insert(hashOf(key));
  // In the same clock ticks as Row::lastPlayed. With three hours at 23:00, a play at 20:00 exactly
  // still counts as recent.
  const int64_t playedAfter = (query.now - query.playedWithin).time_since_epoch().count();

  // What ranks a fitting track; the tempo fit itself is worked out again for those kept.
  struct Fit {
    double distance; ///< of the counted tempo, 0 when the current one is unknown
    uint32_t row;
    int32_t rating;
    int32_t fit; ///< a KeyFit, or 0 when the current key is unknown
  };
  std::vector<Fit> found;
  // Number tests come first, as the key tests build strings. Each key test confirms its hash with
  // the text, so a collision cannot drop an unrelated track.
  auto consider = [&](uint32_t i, int32_t fit) {
    const Row& row = rows_[i];
    if (row.lastPlayed != noPlay && row.lastPlayed >= playedAfter) return;
    double distance = 0;
    if (tempoKnown) {
      if (!(row.bpm > 0)) return;
      distance = std::abs(HarmonicFit::tempoFit(query.bpm, row.bpm).delta);
      if (distance > tolerance) return;
    }
    if (row.matchHash == onAirHash && matchKeyOf(row) == onAir) return;
    if (onAirTitleHash && row.titleHash == onAirTitleHash && titleKeyOf(row) == onAir) return;
    if (playedHashes.contains(row.matchHash) && query.alsoPlayed.contains(matchKeyOf(row))) return;
    if (playedTitleHashes.contains(row.titleHash) && query.alsoPlayed.contains(titleKeyOf(row))) return;
    found.push_back({distance, i, row.rating, fit});
  };
  // Rows are looked at in tempo order, scattered over rows_: asked for ahead.
  constexpr ptrdiff_t ahead = 8;
  auto considerRange = [&](PageVector<uint32_t>::const_iterator at, PageVector<uint32_t>::const_iterator last,
                           int32_t fit, double to) {
    for (; at != last; ++at) {
      // The guard keeps at[ahead] inside the range.
      if (last - at > ahead) __builtin_prefetch(&rows_[at[ahead]]);
      if (tempoOrder(rows_[*at].bpm) > to) break;
      consider(*at, fit);
    }
  };

  // The tempi a track may have to fit: its own, or counted at half or double
  // time; widened a little so rounding never hides one the test above admits.
  std::vector<std::pair<double, double>> windows;
  // With a negative, infinite or NaN tolerance there are no windows; each row of a fitting key is
  // then put to the distance test in consider().
  const bool windowed = tempoKnown && tolerance >= 0 && std::isfinite(tolerance);
  if (windowed) {
    const double low = query.bpm - tolerance, high = query.bpm + tolerance;
    // 120 with a tolerance of 10 gives 55 to 65 (counted double), 110 to 130 and 220 to 260
    // (counted half).
    std::array<std::pair<double, double>, 3> spans = {{{low / 2, high / 2}, {low, high}, {low * 2, high * 2}}};
    std::sort(spans.begin(), spans.end());
    for (auto [from, to] : spans) {
      const double slack = 1e-9 * std::max({1.0, std::abs(from), std::abs(to)});
      from -= slack, to += slack;
      // Overlapping windows are joined, or a row in both would be found twice: 90 with a tolerance
      // of 40 gives 25 to 65, 50 to 130 and 100 to 260, joined to 25 to 260. This needs the
      // windows sorted by start.
      if (!windows.empty() && from <= windows.back().second)
        windows.back().second = std::max(windows.back().second, to);
      else
        windows.emplace_back(from, to);
    }
  }

  // A known key skips bucket 0, the rows without a code; an unknown one takes every bucket with
  // fit 0.
  for (size_t wheel = currentKey ? 1 : 0; wheel < wheels; ++wheel) {
    int32_t fit = 0;
    if (currentKey) {
      fit = static_cast<int32_t>(HarmonicFit::keyFit(*currentKey, codeOf(wheel)));
      if (fit == static_cast<int32_t>(KeyFit::none)) continue;
    }
    const auto first = byWheel_.cbegin() + byWheelStart_[wheel];
    const auto last = byWheel_.cbegin() + byWheelStart_[wheel + 1];
    if (!windowed) {
      considerRange(first, last, fit, std::numeric_limits<double>::infinity());
      continue;
    }
    for (const auto& [from, to] : windows) {
      auto at = std::lower_bound(first, last, from,
                                 [this](uint32_t row, double tempo) { return tempoOrder(rows_[row].bpm) < tempo; });
      considerRange(at, last, fit, to);
    }
  }

  // Relies on KeyFit being declared best first. Row positions differ, so no two entries tie and
  // the result does not depend on the order of the scan.
  auto better = [](const Fit& a, const Fit& b) {
    if (a.fit != b.fit) return a.fit < b.fit;
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.rating != b.rating) return a.rating > b.rating;
    return a.row < b.row; // library order
  };
  // Moves the best `keep` to the front unordered, so only those are sorted and turned into full
  // tracks.
  const size_t keep = std::min(query.limit, found.size());
  if (keep < found.size())
    std::nth_element(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(keep), found.end(), better);
  found.resize(keep);
  std::sort(found.begin(), found.end(), better);

  std::vector<Candidate> candidates;
  candidates.reserve(found.size());
  for (const Fit& fit : found) {
    Candidate candidate{track(fit.row), std::nullopt, std::nullopt};
    if (currentKey) candidate.key = static_cast<KeyFit>(fit.fit);
    if (tempoKnown) candidate.tempo = HarmonicFit::tempoFit(query.bpm, rows_[fit.row].bpm);
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

} // namespace tunewright
