/*
 * Turns the events of the bus into what the feed, the text file and the set list show. current_ is
 * the shared state: its fingerprint decides whether an announcement is a new play, a better
 * version of the same one, or nothing new. show brings current_, the feed and the text file in
 * step; the recorder is told separately afterwards, because only the calling method knows whether
 * a play began, changed or ended.
 */
#include "Services/Stream/StreamOutputs.h"

#include "Models/Text.h"
#include "Models/TrackFingerprint.h"
#include "Models/TunewrightError.h"
#include "Platform/SystemLog.h"
#include "Services/PageEvents.h"

#include <exception>
#include <utility>

namespace tunewright {

// textFile_ and recorder_ read from parts_, not from the moved argument, so parts_ has to stay
// declared before them.
StreamOutputs::StreamOutputs(MainQueue& queue, Parts parts)
    : parts_(std::move(parts)), textFile_(parts_.settingsFolder),
      recorder_(parts_.setList, queue, parts_.clock, parts_.openSetList) {}

EventBus::Subscription StreamOutputs::listenTo(EventBus& bus, std::weak_ptr<StreamOutputs> outputs) {
  return bus.subscribe([weak = std::move(outputs)](const AppEvent& event) {
    // The locked pointer keeps the object alive until this event is handled; once it is gone,
    // events are ignored.
    auto self = weak.lock();
    if (!self) return;
    // The track first: whoever hears the event in the feed may ask for it at once.
    if (const auto* changed = std::get_if<TrackChanged>(&event)) self->trackOnAir(changed->track);
    if (const auto* updated = std::get_if<TrackUpdated>(&event)) self->trackUpdated(updated->track);
    if (std::holds_alternative<TrackStopped>(event)) self->trackOffAir();
    if (const auto* cover = std::get_if<CoverFound>(&event)) self->coverOnAir(cover->cover);
    if (auto page = pageEvent(event)) self->emit(page->name, page->payloadJson);
  });
}

std::string StreamOutputs::apply(const StreamSettings& settings) {
  textFile_.configure(settings.textFileEnabled, settings.textFilePath, settings.textTemplate);
  // Shown at once, so a new path or template takes effect during the current track and not at the
  // next one.
  textFile_.show(current_);
  if (!settings.serverEnabled) {
    server_.reset();
    return {};
  }
  // An unchanged port leaves the running server alone, so saving other settings does not replace
  // it.
  if (server_ && server_->port() == settings.serverPort) return {};
  server_.reset();
  try {
    startServer(static_cast<uint16_t>(settings.serverPort));
    return {};
  } catch (const std::exception& error) {
    SystemLog::line(std::string("Tunewright: ") + error.what());
    return error.what();
  }
}

void StreamOutputs::startServer(uint16_t port) {
  if (!parts_.serverFactory) throw TunewrightError("This build has no local server");
  StreamServerOptions options;
  options.port = port;
  options.keepAlive = parts_.keepAlive;
  options.overlayFolder = parts_.overlayFolder;
  // The old server is destroyed before the factory runs, so two never exist side by side, and
  // server_ stays null if the factory throws.
  server_.reset();
  server_ = parts_.serverFactory(feed_, options);
}

std::optional<uint16_t> StreamOutputs::serverPort() const {
  if (!server_) return std::nullopt;
  return server_->port();
}

void StreamOutputs::emit(std::string_view event, const std::optional<std::string>& payloadJson) {
  feed_->publish(event, payloadJson);
}

void StreamOutputs::trackOnAir(const NowPlayingTrack& track) {
  // The controller announces the same track again after some settings changes: still the same play.
  if (current_ && trackFingerprint(current_->track) == trackFingerprint(track)) return;
  show(onAir(track, parts_.clock()));
  // Passes the record out of current_, which show has just set, because onAir has converted its
  // key to Camelot notation.
  recorder_.trackOnAir(current_->track);
}

void StreamOutputs::trackUpdated(const NowPlayingTrack& track) {
  if (!current_ || trackFingerprint(current_->track) != trackFingerprint(track)) return trackOnAir(track);
  // Keeps the old start time: a track on air since 21:03 whose tempo is found at 21:04 still says
  // 21:03.
  show(onAir(track, current_->since));
  recorder_.trackUpdated(current_->track);
}

void StreamOutputs::trackOffAir() {
  if (!current_) return;
  show(std::nullopt);
  recorder_.trackOffAir();
}

void StreamOutputs::coverOnAir(std::shared_ptr<const CoverImage> cover) {
  // A cover that arrives after the track has ended is dropped.
  if (current_) feed_->setCover(std::move(cover));
}

void StreamOutputs::show(const std::optional<OnAirTrack>& track) {
  current_ = track;
  feed_->setTrack(track);
  textFile_.show(track);
}

} // namespace tunewright
