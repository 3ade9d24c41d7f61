#pragma once

#include "Models/Models.h"
#include "Services/NowPlaying/RekordboxDeck.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

/// The seam between the dispatcher and the readers. Every reader has one
/// shape: a call that returns a track, or std::nullopt when its source has
/// nothing to offer (its application absent, nothing on air): an answer,
/// not an exception. A reader whose player is paused says so with
/// NowPlayingError::playbackPaused(the player's name): nothing is on air
/// there, and the player is named when no source has a track. Anything else
/// it throws is a failure (a system error passing through) or a fault of
/// this program. What the dispatcher does with each outcome is the dispatcher's
/// rule for that source, not the reader's. An empty function counts as a
/// source that is absent: a probe answers false, a reader nothing.
namespace tunewright {

struct DetectionEnvironment;

using TrackReader = std::function<std::optional<NowPlayingTrack>()>;

/// Whether the desktop lists the application (a running-application match).
using ApplicationProbe = std::function<bool()>;

/// ProcessTable::isRunning: true if a process with one of the names runs; never throws.
using ProcessProbe = std::function<bool(const std::vector<std::string>& names)>;

/// The rekordbox decks on screen (none: no deck to be read), or throws
/// NowPlayingError::accessibilityDenied when the interface refuses.
using DeckReader = std::function<std::vector<RekordboxDeck>()>;

/// What the dispatcher asks a streaming player for.
struct StreamingQuery {
  std::string appName;                   ///< "Spotify" or "Music"
  std::vector<std::string> processNames; ///< asked of isRunning before the player is addressed
  std::string source;                    ///< label for the track's `source`
  std::string detection;                 ///< label for the track's `detection`
};

/// A track, none (not running, paused, nothing playing), or throws
/// (automationDenied, or the error of starting the player's query).
using StreamingReader = std::function<std::optional<NowPlayingTrack>(const StreamingQuery& query)>;

/// True only if the player answers that it is paused (StreamingAppDetector::isPaused).
using PauseProbe = std::function<bool(const std::string& appName)>;

/// Every collaborator of NowPlayingDetector, in the order it asks them.
struct NowPlayingSources {
  /// Called first in every pass: what the readers share within one pass
  /// (the process table) is looked at afresh.
  std::function<void()> beginPass;
  ProcessProbe isRunning;

  ApplicationProbe mixxxApplication; ///< MixxxDetector::mixxxApplication found one
  TrackReader mixxx;                 ///< MixxxDetector::current, with a memory of its own

  ApplicationProbe rekordboxApplication; ///< RekordboxDetector::rekordboxApplication found one
  DeckReader rekordboxDecks;             ///< RekordboxDetector::readDecksViaAccessibility

  ApplicationProbe djayApplication; ///< DjayDetector::djayApplication found one
  TrackReader djay;                 ///< DjayDetector::current

  StreamingReader streaming; ///< StreamingAppDetector::current
  PauseProbe isPaused;       ///< StreamingAppDetector::isPaused

  TrackReader mediaSession; ///< MediaRemoteClient::currentTrack; throws only playbackPaused
  TrackReader virtualDJ;    ///< VirtualDJDetector::current
  TrackReader serato;       ///< SeratoDetector::current
  /// Last, so that any source that names a track wins: what the room hears (EarListener::heard).
  TrackReader ear;

  /// The labels of the players asked directly (the platform's media-session words, PlatformTexts).
  std::string streamingSource;
  std::string streamingDetection;
};

/// The readers of this program wired to `environment`: each holds its own
/// copy, and with it a share of the services it asks.
NowPlayingSources standardSources(const DetectionEnvironment& environment);

} // namespace tunewright
