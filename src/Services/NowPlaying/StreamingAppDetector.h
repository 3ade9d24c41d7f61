#pragma once

#include "Models/Models.h"
#include "Platform/PlayerScripting.h"
#include "Services/NowPlaying/NowPlayingSources.h"

#include <optional>
#include <string>

namespace tunewright {
struct DetectionEnvironment;
}

/// Spotify and Music asked directly (through `PlayerScripting`) for their
/// current track, and whether they are paused. A player is addressed only
/// when a process of its name runs. Stateless; the calling thread waits.
namespace tunewright::StreamingAppDetector {

/// The playing track with the query's source and detection labels; none when
/// the player does not run, is paused, or answers no title or artist.
/// Throws NowPlayingError::automationDenied ("the media player") when the
/// player refuses, or the system error of a query runner that cannot start.
std::optional<NowPlayingTrack> current(const DetectionEnvironment& environment, const StreamingQuery& query);

/// True only if the player answers "yes" to the pause query; never throws.
bool isPaused(const DetectionEnvironment& environment, const std::string& appName);

/// Runs one query: the trimmed output on success; a refusal ("Not authorized"
/// or "(-1743)" in the error text) throws automationDenied with
/// `permissionLabel` (or "the media player" when empty); any other failure is
/// logged as "Tunewright AppleScript error: " + error text and answers the
/// empty text. A null `scripting` answers the empty text.
std::string runPlayerScript(PlayerScripting* scripting, PlayerScript script, const std::string& appName,
                            const std::string& permissionLabel);

} // namespace tunewright::StreamingAppDetector
