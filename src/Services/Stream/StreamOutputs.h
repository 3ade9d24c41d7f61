#pragma once

#include "Models/AppConfig.h"
#include "Platform/MainQueue.h"
#include "Services/EventBus.h"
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
/// file and the set list. It listens to the controller's events (listenTo):
/// the feed passes on what the page is told, and the track on air is shown
/// and kept. Main thread only; the queue must outlive it.
class StreamOutputs {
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

  /// Hears `bus` until the subscription goes (it holds this object weakly):
  /// a new track goes on air, an update of it is shown, its end goes off air,
  /// and every event the page is told goes into the feed.
  [[nodiscard]] static EventBus::Subscription listenTo(EventBus& bus, std::weak_ptr<StreamOutputs> outputs);

  /// Applies the stream settings: the text file, and the server started,
  /// moved to another port or stopped. A server that cannot start is reported
  /// in the returned message (empty on success) and stays off.
  std::string apply(const StreamSettings& settings);
  /// Starts the server on `port` whatever the settings say; throws the
  /// factory's error.
  void startServer(uint16_t port);
  /// The port the server listens on, if it runs.
  std::optional<uint16_t> serverPort() const;

  /// An event for the feed's listeners, as the page gets it.
  void emit(std::string_view event, const std::optional<std::string>& payloadJson);
  /// A new track; it also ends the one before, if any. The same track
  /// announced again (after some settings changes) is still the same play.
  void trackOnAir(const NowPlayingTrack& track);
  /// The track on air, better known: shown anew, no new play.
  void trackUpdated(const NowPlayingTrack& track);
  /// The track on air is over; nothing when none is.
  void trackOffAir();
  /// The cover found for the track on air, for /cover.
  void coverOnAir(std::shared_ptr<const CoverImage> cover);

  std::shared_ptr<StreamFeed> feed() const { return feed_; }
  SetListRecorder& setList() { return recorder_; }

private:
  void show(const std::optional<OnAirTrack>& track);

  Parts parts_;
  std::shared_ptr<StreamFeed> feed_ = std::make_shared<StreamFeed>();
  NowPlayingTextFile textFile_;
  SetListRecorder recorder_;
  std::unique_ptr<StreamServer> server_;
  std::optional<OnAirTrack> current_;
};

} // namespace tunewright
