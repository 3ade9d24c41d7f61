#pragma once

#include "Models/Models.h"
#include "Platform/PlayerQueries.h"
#include "Services/NowPlaying/NowPlayingSources.h"

#include <optional>
#include <string>

namespace tunewright {
struct DetectionEnvironment;
}

/// Spotify and Music asked directly (through `PlayerQueries`) for their
/// current track, and whether they are paused. A player is addressed only
/// when a process of its name runs. Stateless; the calling thread waits.
namespace tunewright::StreamingAppDetector {

/// The playing track (title tidied as PlayerTitles::tidy does, from the
/// track's address when the title is empty; genre as sent; the artist may be
/// empty) with the query's detection label and, as its source, the player's
/// own name (the query's source when it has none); none when the player does
/// not run, is not playing, or reports no title.
/// Throws NowPlayingError::automationDenied ("the media player") when the
/// desktop refuses the question, or the system error of a query that cannot start.
std::optional<NowPlayingTrack> current(const DetectionEnvironment& environment, const StreamingQuery& query);

/// True only if the player answers that it is paused; a refusal or a question
/// that cannot be put is false. Throws nothing else but a fault of this program.
bool isPaused(const DetectionEnvironment& environment, const std::string& appName);

/// Asks one player: its state when it answered; a refusal throws
/// automationDenied with `permissionLabel` (or "the media player" when empty);
/// a failure is logged as "Tunewright AppleScript error: " + its error text
/// (when it has one) and answers none, as does a missing player or a null
/// `players`.
std::optional<PlayerState> askPlayer(PlayerQueries* players, const std::string& appName,
                                     const std::string& permissionLabel);

} // namespace tunewright::StreamingAppDetector
