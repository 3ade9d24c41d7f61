#include "Services/Stream/StreamOutputs.h"

#include "Models/Text.h"
#include "Platform/SystemLog.h"
#include "Services/AppController.h"

#include <exception>
#include <utility>

namespace tunewright {

StreamOutputs::StreamOutputs(MainQueue& queue, Parts parts)
    : parts_(std::move(parts)), textFile_(parts_.settingsFolder),
      recorder_(parts_.setList, queue, parts_.clock, parts_.openSetList) {}

void StreamOutputs::forwardTo(std::weak_ptr<EventSink> next) { next_ = std::move(next); }

std::string StreamOutputs::apply(const StreamSettings& settings) {
  textFile_.configure(settings.textFileEnabled, settings.textFilePath, settings.textTemplate);
  textFile_.show(current_);
  if (!settings.serverEnabled) {
    server_.reset();
    return {};
  }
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
  server_.reset();
  server_ = parts_.serverFactory(feed_, options);
}

std::optional<uint16_t> StreamOutputs::serverPort() const {
  if (!server_) return std::nullopt;
  return server_->port();
}

void StreamOutputs::emit(std::string_view event, const std::optional<std::string>& payloadJson) {
  feed_->publish(event, payloadJson);
  if (auto next = next_.lock()) next->emit(event, payloadJson);
}

void StreamOutputs::trackOnAir(const NowPlayingTrack& track) {
  // The controller announces the same track again after some settings changes: still the same play.
  if (current_ && AppController::trackFingerprint(current_->track) == AppController::trackFingerprint(track)) return;
  show(onAir(track, parts_.clock()));
  recorder_.trackOnAir(current_->track);
}

void StreamOutputs::trackOffAir() {
  if (!current_) return;
  show(std::nullopt);
  recorder_.trackOffAir();
}

void StreamOutputs::show(const std::optional<OnAirTrack>& track) {
  current_ = track;
  feed_->setTrack(track);
  textFile_.show(track);
}

} // namespace tunewright
