#pragma once

#include "Models/Models.h"
#include "Platform/PlatformTexts.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tunewright {
class MediaSession;
}

/// The desktop's now-playing media session as a detection source: which
/// track plays in whatever application (players, browsers), with a source
/// label naming that application. Stateless; throws only playbackPaused; the
/// session's answer is waited for at most `answerBound`.
namespace tunewright::MediaRemoteClient {

inline constexpr std::chrono::milliseconds answerBound{2000};

/// The playing track, or none (no session, nothing playing at a positive
/// rate, no title). An empty title is the file name of the track's address;
/// with an empty artist the title is tidied (PlayerTitles::tidy: "Artist -
/// Song", a file name), else the album artist stands in, else the artist
/// stays empty. The source is the application's own name when the session
/// knows it, else `mediaSourceName` of its identifier. A session that
/// reports its player paused throws NowPlayingError::playbackPaused with that
/// source. A null session has nothing to offer. The session's queries do not
/// need the caller's main loop, so this runs the worker directly on any
/// thread, the main thread included.
/// `texts` gives the detection label and the source for a player without a name.
std::optional<NowPlayingTrack> currentTrack(MediaSession* session, const PlatformTexts& texts);

/// Does the work of `currentTrack`.
std::optional<NowPlayingTrack> currentTrackWorker(MediaSession* session, const PlatformTexts& texts);

/// The source label for an application id: `ownSource` (the platform's media
/// source) for Spotify, Music and the empty id, "Chrome" and "Safari" for the
/// browsers, any other id itself. The ids are those each platform gives them
/// (Linux desktop entries and Flatpak ids, macOS bundle ids), matched exactly.
std::string mediaSourceName(std::string_view applicationId, std::string_view ownSource);

} // namespace tunewright::MediaRemoteClient
