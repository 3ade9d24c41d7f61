/*
 * Keeps the latest state of the stream in memory and hands each published event to the listeners.
 * One mutex guards two views of that state: the track and cover objects, which answer
 * nowPlayingJson and cover, and the last payloads as JSON text, from which greeting rebuilds the
 * opening frames for a client that connects late. For one change, setTrack belongs before publish,
 * because a client may ask for the track as soon as the frame reaches it.
 */
#include "Services/Stream/StreamFeed.h"

#include "Bridge/EventSink.h"
#include "Models/TrackFingerprint.h"

#include <utility>

namespace tunewright {

std::string Sse::frame(std::string_view event, std::string_view data) {
  std::string out = "event: ";
  out += event;
  out += "\n";
  size_t start = 0;
  for (;;) {
    // The line is written before the end is tested, so empty data still gives one "data: " line,
    // and "a\nb" gives "data: a" and "data: b".
    const size_t end = data.find('\n', start);
    out += "data: ";
    out += data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += "\n";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  out += "\n";
  return out;
}

void StreamFeed::setTrack(std::optional<OnAirTrack> track) {
  std::lock_guard guard(mutex_);
  // Dropping the payloads here makes greeting report a stopped track even before the stop event is
  // published.
  if (!track) {
    trackChanged_.reset();
    suggestionsReady_.reset();
  }
  // The same track better known (its tempo or key) keeps its cover.
  if (!track || !track_ || trackFingerprint(track->track) != trackFingerprint(track_->track)) {
    cover_.reset();
    coverChanged_.reset();
  }
  track_ = std::move(track);
}

void StreamFeed::setCover(std::shared_ptr<const CoverImage> cover) {
  std::lock_guard guard(mutex_);
  cover_ = std::move(cover);
}

std::shared_ptr<const CoverImage> StreamFeed::cover() const {
  std::lock_guard guard(mutex_);
  return cover_;
}

std::string StreamFeed::coverPath(const CoverImage& cover) { return "/cover?v=" + cover.version; }

void StreamFeed::publish(std::string_view event, const std::optional<std::string>& payloadJson) {
  const std::string frame = Sse::frame(event, payloadJson.value_or("null"));
  std::lock_guard guard(mutex_);
  if (event == AppEvents::trackChanged) {
    // A missing payload is kept as the text "null", since an empty optional here means that no
    // track is on air.
    trackChanged_ = payloadJson.value_or("null");
    suggestionsReady_.reset();
    coverChanged_.reset();
  } else if (event == AppEvents::trackUpdated && trackChanged_) {
    trackChanged_ = payloadJson.value_or("null"); // a listener joining now hears the better version
  } else if (event == AppEvents::trackStopped) {
    trackChanged_.reset();
    suggestionsReady_.reset();
    coverChanged_.reset();
  } else if (event == AppEvents::coverChanged && trackChanged_) {
    coverChanged_ = payloadJson.value_or("null");
  } else if (event == AppEvents::suggestionsReady && trackChanged_) {
    suggestionsReady_ = payloadJson.value_or("null");
  }
  // Calling the listeners under the lock gives them the frames in the same order in which the
  // remembered state changed.
  for (const auto& [id, listener] : listeners_) listener(frame);
}

std::string StreamFeed::nowPlayingJson() const {
  std::lock_guard guard(mutex_);
  if (!track_) return json::nowPlaying(track_);
  json::Value track = json::toJson(*track_);
  track["cover"] = cover_ ? json::Value(coverPath(*cover_)) : json::Value(nullptr);
  return json::write({{"track", track}});
}

std::string StreamFeed::greeting() const {
  std::lock_guard guard(mutex_);
  if (!trackChanged_) return Sse::frame(AppEvents::trackStopped, "null");
  std::string frames = Sse::frame(AppEvents::trackChanged, *trackChanged_);
  if (coverChanged_) frames += Sse::frame(AppEvents::coverChanged, *coverChanged_);
  if (suggestionsReady_) frames += Sse::frame(AppEvents::suggestionsReady, *suggestionsReady_);
  return frames;
}

int StreamFeed::addListener(Listener listener) {
  std::lock_guard guard(mutex_);
  const int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void StreamFeed::removeListener(int id) {
  // Waits for a publish in progress, which holds the same mutex while it calls the listeners.
  std::lock_guard guard(mutex_);
  listeners_.erase(id);
}

} // namespace tunewright
