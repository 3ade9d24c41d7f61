#include "Platform/Linux/MprisMediaSession.h"

#include "Platform/Linux/Mpris.h"
#include "Platform/Linux/MprisDirectory.h"

#include <vector>

namespace tunewright::linux_desktop {

MprisMediaSession::MprisMediaSession(std::shared_ptr<SessionBus> bus)
    : MprisMediaSession(std::make_shared<MprisDirectory>(std::move(bus))) {}

MprisMediaSession::MprisMediaSession(std::shared_ptr<MprisDirectory> players) : players_(std::move(players)) {}

namespace {

// Of two players that started playing in the same pass (on the first pass: all
// of them), the one less far into its track started later. A player that
// tells no position ranks after one that does; then the order of the names.
bool startedLater(const mpris::PlayerState& a, const mpris::PlayerState& b) {
  if (a.position && b.position) return *a.position < *b.position;
  return a.position && !b.position;
}

} // namespace

// Every player answers, so the one that started playing last can be told.
std::optional<mpris::PlayerState> MprisMediaSession::nowPlayingPlayer(const Deadline& deadline) {
  std::vector<mpris::PlayerState> players;
  for (const auto& name : players_->playerNames(deadline)) {
    if (deadline.passed()) break;
    if (auto state = players_->readPlayer(name, deadline)) players.push_back(std::move(*state));
  }

  std::lock_guard guard(lock_);
  // On the first look nobody knows who started when: every player that plays
  // then counts as started at 0, and their positions decide.
  const uint64_t now = ++passes_ == 1 ? 0 : passes_;
  std::map<std::string, Playing> seen;
  const mpris::PlayerState* chosen = nullptr;
  const mpris::PlayerState* paused = nullptr;
  uint64_t chosenStart = 0;
  for (const auto& player : players) {
    Playing playing;
    playing.playing = player.playbackStatus == "Playing";
    auto before = playing_.find(player.busName);
    if (playing.playing) {
      const bool wasPlaying = before != playing_.end() && before->second.playing;
      playing.since = wasPlaying ? before->second.since : now;
      if (!chosen || playing.since > chosenStart || (playing.since == chosenStart && startedLater(player, *chosen))) {
        chosen = &player;
        chosenStart = playing.since;
      }
    } else if (!paused && player.playbackStatus == "Paused") {
      paused = &player;
    }
    seen.emplace(player.busName, playing);
  }
  playing_ = std::move(seen); // players that left are forgotten
  if (chosen) return *chosen;
  if (paused) return *paused;
  if (players.empty()) return std::nullopt;
  return players.front();
}

std::optional<MediaSessionState> MprisMediaSession::nowPlaying(std::chrono::milliseconds bound) {
  Deadline deadline(bound);
  GDBusConnection* connection = players_->bus().connection(mpris::perCallTimeout);
  if (!connection) return std::nullopt;
  g_object_unref(connection);
  const auto player = nowPlayingPlayer(deadline);
  if (!player) return std::nullopt;

  MediaSessionState state;
  state.playing = player->playbackStatus == "Playing";
  state.paused = player->playbackStatus == "Paused";
  state.playbackRate = state.playing ? player->rate.value_or(1.0) : 0.0;
  state.title = player->title;
  state.artist = player->artist;
  state.albumArtist = player->albumArtist;
  state.album = player->album;
  state.genre = player->genre;
  state.address = player->url;
  state.artAddress = player->artUrl;
  const std::string entry = players_->rootText(player->busName, "DesktopEntry", deadline);
  state.applicationId = mpris::applicationIdFor(entry.empty() ? mpris::ownIdentifier(player->busName) : entry);
  state.playerName = players_->rootText(player->busName, "Identity", deadline);
  return state;
}

} // namespace tunewright::linux_desktop
