#pragma once

#include "Bridge/EventSink.h"
#include "Models/AppConfig.h"
#include "Platform/MainQueue.h"
#include "Services/OnAirObserver.h"
#include "Services/SetList/SetListRecorder.h"
#include "Services/Stream/NowPlayingText.h"
#include "Services/Stream/StreamServer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tunewright {

/// Everything a stream and a set list get from the watcher, with no source
/// of truth of its own: the feed of the local server, the now-playing text
/// file and the set list. It sits between the controller and its event sink
/// (forwarding every event on) and hears the track on air.
/// Main thread only; the queue must outlive it.
class StreamOutputs : public EventSink, public OnAirObserver {
public:
  struct Parts {
    std::function<WallClock::time_point()> clock = [] { return WallClock::now(); };
    /// May be null: no set list, unless openSetList opens one.
    std::shared_ptr<SetListStore> setList;
    SetListRecorder::Opener openSetList;
    /// May be empty: no server.
    StreamServerFactory serverFactory;
    std::filesystem::path overlayFolder;
    std::chrono::milliseconds keepAlive{15'000};
    /// No now-playing text file goes in here (empty: nowhere forbidden).
    std::filesystem::path settingsFolder;
  };

  StreamOutputs(MainQueue& queue, Parts parts);

  /// Where events go on to (the page, standard output); held weakly.
  void forwardTo(std::weak_ptr<EventSink> next);

  /// Applies the stream settings: the text file, and the server started,
  /// moved to another port or stopped. A server that cannot start is reported
  /// in the returned message (empty on success) and stays off.
  std::string apply(const StreamSettings& settings);
  /// Starts the server on `port` whatever the settings say; throws the
  /// factory's error.
  void startServer(uint16_t port);
  /// The port the server listens on, if it runs.
  std::optional<uint16_t> serverPort() const;

  void emit(std::string_view event, const std::optional<std::string>& payloadJson) override;
  void trackOnAir(const NowPlayingTrack& track) override;
  void trackOffAir() override;

  std::shared_ptr<StreamFeed> feed() const { return feed_; }
  SetListRecorder& setList() { return recorder_; }

private:
  void show(const std::optional<OnAirTrack>& track);

  Parts parts_;
  std::shared_ptr<StreamFeed> feed_ = std::make_shared<StreamFeed>();
  std::weak_ptr<EventSink> next_;
  NowPlayingTextFile textFile_;
  SetListRecorder recorder_;
  std::unique_ptr<StreamServer> server_;
  std::optional<OnAirTrack> current_;
};

} // namespace tunewright
