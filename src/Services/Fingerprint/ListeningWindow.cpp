/*
 * Cuts a running recording into hops and keeps the recent sound, from which a short and a long
 * query are taken. add only queues samples and hop consumes one hop, so several may be waiting
 * after a large add. Positions count every sample since the start, silence included. The returned
 * spans point into window_ and hold only until the next hop.
 */
#include "Services/Fingerprint/ListeningWindow.h"

#include "Services/Fingerprint/TrackIdentifier.h"

#include <algorithm>
#include <cmath>

namespace tunewright {
namespace {

// Truncates: 2.5 seconds at 11025 Hz is 27562 samples, so the default window of 4 hops holds
// 110248.
size_t samplesOf(double seconds, int rate) { return size_t(seconds * rate); }

} // namespace

// The window and the least query are whole hops, so a query comes with the hop that fills it.
ListeningWindow::ListeningWindow(Sizes sizes)
    : sizes_(sizes), hopSamples_(std::max<size_t>(1, samplesOf(sizes.hopSeconds, sizes.sampleRate))),
      windowSamples_(hopSamples_ * size_t(std::max(1L, std::lround(sizes.windowSeconds / sizes.hopSeconds)))),
      leastSamples_(hopSamples_ * size_t(std::max(1L, std::lround(sizes.leastSeconds / sizes.hopSeconds)))),
      longSamples_(std::max(windowSamples_,
                            hopSamples_ * size_t(std::max(1L, std::lround(sizes.longSeconds / sizes.hopSeconds))))) {
  window_.reserve(longSamples_);
}

void ListeningWindow::add(std::span<const int16_t> samples) {
  pending_.insert(pending_.end(), samples.begin(), samples.end());
}

bool ListeningWindow::ready() const { return pending_.size() >= hopSamples_; }

ListeningWindow::Hop ListeningWindow::hop() {
  Hop out;
  if (!ready()) return out;
  const std::span<const int16_t> hop(pending_.data(), hopSamples_);
  const int64_t hopStart = recorded_;
  recorded_ += int64_t(hopSamples_);
  out.silent = TrackIdentifier::silent(hop);
  if (out.silent) {
    window_.clear();
  } else {
    // After silence the window starts at the first block with sound in it.
    size_t from = 0;
    if (window_.empty()) {
      const size_t block = samplesOf(0.1, sizes_.sampleRate);
      while (from + block <= hop.size() && TrackIdentifier::silent(hop.subspan(from, block))) from += block;
      // With a hop starting at 55124 and three silent blocks of 1102 samples, the window starts at
      // 58430.
      windowStart_ = hopStart + int64_t(from);
    }
    window_.insert(window_.end(), hop.begin() + ptrdiff_t(from), hop.end());
    if (window_.size() > longSamples_) {
      const size_t drop = window_.size() - longSamples_;
      window_.erase(window_.begin(), window_.begin() + ptrdiff_t(drop));
      windowStart_ += int64_t(drop);
    }
  }
  // Must follow the insert above, since the local hop is a view into pending_.
  pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(hopSamples_));
  if (window_.size() >= leastSamples_) {
    // A window of 137810 samples gives a query of its last 110248, starting 27562 samples after
    // windowStart_.
    const size_t length = std::min(window_.size(), windowSamples_);
    out.query = std::span<const int16_t>(window_).last(length);
    out.startsAt = double(windowStart_ + int64_t(window_.size() - length)) / sizes_.sampleRate;
    out.full = length == windowSamples_;
    out.longQuery = window_;
    out.longStartsAt = double(windowStart_) / sizes_.sampleRate;
  }
  return out;
}

} // namespace tunewright
