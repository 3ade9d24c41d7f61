#pragma once

#include "Models/AppConfig.h"
#include "Models/Json.h"
#include "Models/Models.h"
#include "Services/Cover/CoverImage.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tunewright {

/// A new track on air: as detected (source and evidence) and as the page shows it.
struct TrackChanged {
  NowPlayingTrack track;
  TrackMetadata metadata;
};
/// The track on air again with better knowledge of it (its tempo or key);
/// the same track, so no new play.
struct TrackUpdated {
  NowPlayingTrack track;
  TrackMetadata metadata;
};
/// The announced track is over. `watcherEnded`: the watcher stopped with it,
/// which the page is not told (it asked for that itself).
struct TrackStopped {
  bool watcherEnded = false;
};
/// The automatic suggestions for the announced track.
struct SuggestionsReady {
  VisionResult result;
};
/// Something the user should read: a failed suggestion, a settings file that
/// could not be read, a server that could not start.
struct AnalysisError {
  std::string message;
};
/// The settings after a save, or after the file was read again because it
/// changed from outside (`fromOutside`, which the page is told).
struct SettingsChanged {
  AppConfig config;
  bool fromOutside = false;
};
/// The cover found for the track on air (never null), after its TrackChanged.
struct CoverFound {
  std::shared_ptr<const CoverImage> cover;
  std::string fingerprint; ///< the track's (trackFingerprint)
};
/// A notice for the page alone (compact mode, About), as the page names it.
struct PageNotice {
  std::string name;
  std::optional<json::Value> payload;
};

using AppEvent = std::variant<TrackChanged, TrackUpdated, TrackStopped, SuggestionsReady, AnalysisError,
                              SettingsChanged, PageNotice, CoverFound>;

/// The one way the application's events reach whoever listens: the page, the
/// stream feed and the text file, the set list, notifications, `watch`'s
/// standard output. Subscribers join and leave at any time, also while an
/// event is delivered; each event reaches every subscriber in the order they
/// joined, and an event published during a delivery waits until that
/// delivery is done, so every subscriber sees the events in one order. A
/// subscriber that throws is logged and harms no other. Main thread only.
class EventBus {
public:
  using Handler = std::function<void(const AppEvent&)>;

  /// Ends its subscription when destroyed (or reset); the bus may go first.
  class Subscription {
  public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) noexcept;
    ~Subscription() { reset(); }

    void reset();
    explicit operator bool() const { return slot_ != nullptr; }

  private:
    friend class EventBus;
    struct Slot {
      Handler handler;
      bool joined = true;
    };
    explicit Subscription(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<Slot> slot_;
  };

  EventBus() = default;
  EventBus(const EventBus&) = delete;
  EventBus& operator=(const EventBus&) = delete;

  [[nodiscard]] Subscription subscribe(Handler handler);
  void publish(AppEvent event);

private:
  std::vector<std::weak_ptr<Subscription::Slot>> slots_;
  std::deque<AppEvent> waiting_;
  bool delivering_ = false;
};

} // namespace tunewright
