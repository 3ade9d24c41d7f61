#include "Platform/Linux/MprisMediaSession.h"

#include "Platform/Linux/Mpris.h"

namespace tunewright::linux_desktop {
namespace {

using namespace std::chrono_literals;

class MprisQuery final : public MediaSessionQuery {
public:
  explicit MprisQuery(std::shared_ptr<SessionBus> bus) : bus_(std::move(bus)) {}

  bool nowPlayingApplicationIsPlaying(std::chrono::milliseconds bound) override {
    Deadline deadline(bound);
    const auto* player = nowPlaying(deadline);
    return player && player->playbackStatus == "Playing";
  }

  std::optional<MediaInfo> nowPlayingInfo(std::chrono::milliseconds bound) override {
    Deadline deadline(bound);
    const auto* player = nowPlaying(deadline);
    if (!player) return std::nullopt;
    MediaInfo info;
    double rate = player->playbackStatus == "Playing" ? player->rate.value_or(1.0) : 0.0;
    info.emplace(MediaInfoKey::playbackRate, rate);
    info.emplace(MediaInfoKey::title, player->title);
    info.emplace(MediaInfoKey::artist, player->artist);
    info.emplace(MediaInfoKey::albumArtist, player->albumArtist);
    info.emplace(MediaInfoKey::album, player->album);
    std::string entry = mpris::rootText(*bus_, player->busName, "DesktopEntry", deadline);
    if (!entry.empty()) info.emplace(MediaInfoKey::bundleIdentifier, mpris::bundleIdentifierFor(entry));
    return info;
  }

  bool canAskClient() const override { return true; }

  std::optional<std::string> nowPlayingClientBundleIdentifier(std::chrono::milliseconds bound) override {
    Deadline deadline(bound);
    const auto* player = nowPlaying(deadline);
    if (!player) return std::nullopt;
    return mpris::bundleIdentifierFor(mpris::ownIdentifier(player->busName));
  }

private:
  // Chosen once per query, within the bound of the first question asked.
  const mpris::PlayerState* nowPlaying(const Deadline& deadline) {
    if (chosen_) return &*chosen_;
    if (searched_) return nullptr;
    searched_ = true;
    for (const auto& name : mpris::playerNames(*bus_, deadline)) {
      if (deadline.passed()) break;
      auto state = mpris::readPlayer(*bus_, name, deadline);
      if (!state) continue;
      if (state->playbackStatus == "Playing") {
        chosen_ = std::move(state);
        return &*chosen_;
      }
      if (!first_) first_ = std::move(state);
    }
    chosen_ = std::move(first_);
    return chosen_ ? &*chosen_ : nullptr;
  }

  std::shared_ptr<SessionBus> bus_;
  bool searched_ = false;
  std::optional<mpris::PlayerState> chosen_, first_;
};

} // namespace

MprisMediaSession::MprisMediaSession(std::shared_ptr<SessionBus> bus) : bus_(std::move(bus)) {}

std::unique_ptr<MediaSessionQuery> MprisMediaSession::open() {
  GDBusConnection* connection = bus_->connection(mpris::perCallTimeout);
  if (!connection) return nullptr;
  g_object_unref(connection);
  return std::make_unique<MprisQuery>(bus_);
}

} // namespace tunewright::linux_desktop
