/*
 * Turns one player's answer into a track, or into a yes or no about being paused. Both current and
 * isPaused go through askPlayer, which reduces the outcomes to a state, none or a thrown
 * automationDenied. current passes that refusal on to its caller, while isPaused turns it into
 * false. Texts from the player go through field first, so undecodable bytes end as empty text.
 */
#include "Services/NowPlaying/StreamingAppDetector.h"

#include "Models/Text.h"
#include "Platform/SystemLog.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/PlayerTitles.h"

#include <system_error>

namespace tunewright::StreamingAppDetector {
namespace {

const std::string permissionLabel = "the media player";

// Trimmed; undecodable text counts as empty.
std::string field(const std::string& value) { return text::isValidUtf8(value) ? text::trimmed(value) : std::string(); }

} // namespace

std::optional<NowPlayingTrack> current(const DetectionEnvironment& environment, const StreamingQuery& query) {
  // Never address a player that is not open: that would start it.
  if (!environment.isRunning(query.processNames)) return std::nullopt;
  const std::optional<PlayerState> player = askPlayer(environment.playerQueries.get(), query.appName, permissionLabel);
  if (!player || player->state != PlaybackState::playing) return std::nullopt;

  NowPlayingTrack track;
  // The title must be tested after this step, not before: an empty title can still be filled from
  // the address.
  auto named = PlayerTitles::tidy(field(player->title), field(player->artist), field(player->address));
  track.title = std::move(named.title);
  track.artist = std::move(named.artist);
  track.album = field(player->album);
  track.genre = field(player->genre);
  if (track.title.empty()) return std::nullopt; // a title alone is a track
  const std::string name = field(player->name);
  track.source = name.empty() ? query.source : name;
  track.detection = query.detection;
  return track;
}

bool isPaused(const DetectionEnvironment& environment, const std::string& appName) {
  try {
    const auto player = askPlayer(environment.playerQueries.get(), appName, permissionLabel);
    return player && player->state == PlaybackState::paused;
  } catch (const NowPlayingError&) {
    return false; // refused: not known to be paused
  } catch (const std::system_error&) {
    return false; // the question could not be put
  }
}

// The switch has no default branch, so an outcome added later ends at the last return and counts
// as no player until it gets a case of its own.
std::optional<PlayerState> askPlayer(PlayerQueries* players, const std::string& appName, const std::string& label) {
  if (!players) return std::nullopt;
  PlayerAnswer answer = players->ask(appName);
  switch (answer.outcome) {
  case PlayerAnswer::Outcome::answered:
    return std::move(answer.player);
  case PlayerAnswer::Outcome::refused:
    throw NowPlayingError::automationDenied(label.empty() ? permissionLabel : label);
  case PlayerAnswer::Outcome::failed:
    // A failure only leaves a log line, so callers cannot tell it from a player that is absent.
    if (const std::string error = field(answer.errorText); !error.empty())
      SystemLog::line("Tunewright AppleScript error: " + error);
    return std::nullopt;
  case PlayerAnswer::Outcome::noPlayer:
    break;
  }
  return std::nullopt;
}

} // namespace tunewright::StreamingAppDetector
