#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tunewright {

/// The last seconds of a continuous recording of the room, looked up every
/// `hop`: a query as soon as there is enough sound, then again on a window
/// that slides on, so a track is named seconds after it starts instead of
/// after whole separate recordings; beside it a longer one, for the track on
/// air to be recognised where a short window is not enough (a transition). Silence is dropped from the window's
/// start (a track starting after a quiet room is looked up from its first
/// note), and a hop of silence empties the window. Not thread-safe.
class ListeningWindow {
public:
  struct Sizes {
    int sampleRate = 11025;
    double windowSeconds = 10; ///< the longest query
    double leastSeconds = 5;   ///< the shortest query
    double hopSeconds = 2.5;   ///< from one query to the next
    double longSeconds = 30;   ///< the longest long query
  };

  /// What a hop brought.
  struct Hop {
    bool silent = false;                ///< the room was silent the whole hop
    std::span<const int16_t> query;     ///< the window to look up; empty: too little sound yet
    double startsAt = 0;                ///< the query's first sample, seconds since the recording began
    bool full = false;                  ///< the query is as long as a window
    std::span<const int16_t> longQuery; ///< all the sound kept, up to longSeconds; the query ends it
    double longStartsAt = 0;
  };

  explicit ListeningWindow(Sizes sizes);

  /// Adds samples (signed 16-bit mono at the sample rate).
  void add(std::span<const int16_t> samples);
  /// A hop is complete: hop() tells what it brought.
  bool ready() const;
  /// The oldest complete hop's news; samples after its end wait for the next.
  Hop hop();

private:
  Sizes sizes_;
  size_t hopSamples_;
  size_t windowSamples_;
  size_t leastSamples_;
  size_t longSamples_;
  std::vector<int16_t> window_;  ///< the sound kept, oldest first
  std::vector<int16_t> pending_; ///< the hop being filled
  int64_t windowStart_ = 0;      ///< the window's first sample since the recording began
  int64_t recorded_ = 0;         ///< samples of completed hops
};

} // namespace tunewright
