#include "Platform/Linux/MprisMediaSession.h"

#include "Platform/Linux/Mpris.h"

namespace tunewright::linux_desktop {
namespace {

// The first player (by bus name) that plays, else the first that answers.
std::optional<mpris::PlayerState> nowPlayingPlayer(SessionBus& bus, const Deadline& deadline) {
  std::optional<mpris::PlayerState> first;
  for (const auto& name : mpris::playerNames(bus, deadline)) {
    if (deadline.passed()) break;
    auto state = mpris::readPlayer(bus, name, deadline);
    if (!state) continue;
    if (state->playbackStatus == "Playing") return state;
    if (!first) first = std::move(state);
  }
  return first;
}

} // namespace

MprisMediaSession::MprisMediaSession(std::shared_ptr<SessionBus> bus) : bus_(std::move(bus)) {}

std::optional<MediaSessionState> MprisMediaSession::nowPlaying(std::chrono::milliseconds bound) {
  Deadline deadline(bound);
  GDBusConnection* connection = bus_->connection(mpris::perCallTimeout);
  if (!connection) return std::nullopt;
  g_object_unref(connection);
  const auto player = nowPlayingPlayer(*bus_, deadline);
  if (!player) return std::nullopt;

  MediaSessionState state;
  state.playing = player->playbackStatus == "Playing";
  state.playbackRate = state.playing ? player->rate.value_or(1.0) : 0.0;
  state.title = player->title;
  state.artist = player->artist;
  state.albumArtist = player->albumArtist;
  state.album = player->album;
  const std::string entry = mpris::rootText(*bus_, player->busName, "DesktopEntry", deadline);
  state.bundleIdentifier = mpris::bundleIdentifierFor(entry.empty() ? mpris::ownIdentifier(player->busName) : entry);
  return state;
}

} // namespace tunewright::linux_desktop
