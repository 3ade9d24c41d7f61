#pragma once

#include "Models/Models.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/NowPlayingSources.h"
#include "Services/NowPlaying/RekordboxDeck.h"

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

/// The single answer to "which track plays now, and where was it seen": asks
/// the sources in a fixed order and returns the first track, or the one
/// NowPlayingError the user can act on. Safe to call from several threads;
/// its only state is the rekordbox memory (last chosen deck, each deck's
/// clock on the previous read), guarded by a lock that is never held while
/// a source is asked.
namespace tunewright {

/// One pass's answer: the track on air, or why there is none.
struct Detection {
  std::optional<NowPlayingTrack> track;
  /// Set exactly when there is no track: noActiveSession, playbackPaused with
  /// the player to start again, or a refusal that ends the search
  /// (accessibilityDenied from rekordbox, automationDenied from a player).
  std::optional<NowPlayingError> nothing;
};

class NowPlayingDetector {
public:
  explicit NowPlayingDetector(NowPlayingSources sources);

  /// The playing track, or the reason there is none; nothing on air is an
  /// answer, not an exception. With no track anywhere, a paused Spotify or
  /// Music, else the first paused player a reader named (Mixxx, a
  /// media-session player), is playbackPaused. Throws only what no source
  /// answers for: a failure of rekordbox's screen or of a streaming player's
  /// query (a system error, unchanged), or a fault of this program there.
  Detection detect();

  /// detect()'s track, or throws its NowPlayingError: for the one-shot
  /// command, where the reason is the answer shown.
  NowPlayingTrack current();

  /// The deck on air: among the decks whose clock moved since `previous`
  /// (fingerprint -> elapsed; with an empty map, those above 0:00) the one
  /// with the smallest clock, then the highest on screen, then the first.
  static std::optional<RekordboxDeck> selectRekordboxDeck(const std::vector<RekordboxDeck>& decks,
                                                          const std::map<std::string, int64_t>& previous);

  /// The first deck with that fingerprint; none for an empty fingerprint.
  static std::optional<RekordboxDeck> rekordboxDeckByFingerprint(const std::vector<RekordboxDeck>& decks,
                                                                 const std::string& fingerprint);

private:
  Detection currentRekordbox();
  void resetRekordboxState();
  bool rekordboxRuns() const;
  std::optional<NowPlayingTrack> streamingTrack(const std::string& appName) const;
  bool pausedAndRunning(const std::string& appName) const;
  /// A reader whose "nothing here" (none, or a NowPlayingError) only means
  /// the next source is tried; the first pause it reports is kept, so the
  /// pass can name that player at its end. Any other exception is passed
  /// over too, never silently: its reason is logged the first time it comes,
  /// a fault of this program (describeFailure) marked as one.
  std::optional<NowPlayingTrack> readIgnoringErrors(const TrackReader& reader, std::optional<std::string>& paused);
  void noteFailure(std::exception_ptr error);

  NowPlayingSources sources_;

  std::mutex failuresLock_;
  std::set<std::string> failuresTold_; ///< guarded by failuresLock_

  std::mutex lock_;
  std::map<std::string, int64_t> rekordboxElapsed_;
  std::string rekordboxCurrent_;
  int64_t rekordboxUnchanged_ = 0;
};

} // namespace tunewright
