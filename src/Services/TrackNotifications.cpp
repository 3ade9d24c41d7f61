/*
 * Decides which messages about the music reach the desktop and builds their text. trackChanged
 * makes a fingerprint the current one; trackUpdated and coverFound act only for that fingerprint,
 * and only while its message was told and no suggestions message has followed it. lastTold_ keeps
 * the message as it was sent, so that later calls can compare with it or add to it.
 */
#include "Services/TrackNotifications.h"

#include "Models/Text.h"

#include <algorithm>
#include <vector>

namespace tunewright {
namespace {

std::string artistAndTitle(const std::string& artist, const std::string& title) {
  // Trimmed first, so a field of blanks counts as missing and leaves no dangling dash; with both
  // missing the result is empty.
  const std::string a = text::trimmed(artist);
  const std::string t = text::trimmed(title);
  if (a.empty()) return t;
  if (t.empty()) return a;
  return a + " \u2013 " + t;
}

/// "128 BPM · 8A", leaving out what is unknown.
std::string tempoAndKey(double bpm, const std::string& key) {
  std::vector<std::string> parts;
  if (std::string tempo = text::knownBpmText(bpm); !tempo.empty()) parts.push_back(tempo + " BPM");
  if (std::string k = text::trimmed(key); !k.empty()) parts.push_back(std::move(k));
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " \u00b7 ") + part;
  return out;
}

} // namespace

void TrackNotifications::trackChanged(const TrackMetadata& track, const std::string& fingerprint,
                                      const NotificationSettings& settings) {
  if (fingerprint == lastTrack_) return;
  // Remembered before the settings are checked, so switching notifications on in mid-track does
  // not announce that track late. Only the last fingerprint is kept: the order A, B, A tells A
  // twice.
  lastTrack_ = fingerprint;
  // Without a told message, later updates and covers for this track do nothing.
  lastTold_.reset();
  if (!settings.trackChanged || !notifier_) return;
  lastTold_ = forTrack(track);
  toldLast_ = true;
  notifier_->notify(*lastTold_);
}

void TrackNotifications::trackUpdated(const TrackMetadata& track, const std::string& fingerprint,
                                      const NotificationSettings& settings) {
  if (fingerprint != lastTrack_ || !lastTold_ || !toldLast_ || !settings.trackChanged || !notifier_) return;
  DesktopNotification now = forTrack(track);
  // forTrack sets no picture, so the one already shown is carried over; otherwise the comparison
  // below would see a difference and the refreshed message would lose its cover.
  now.image = lastTold_->image;
  if (now == *lastTold_) return;
  lastTold_ = std::move(now);
  notifier_->notify(*lastTold_);
}

void TrackNotifications::coverFound(const std::string& fingerprint, const std::filesystem::path& image,
                                    const NotificationSettings& settings) {
  if (fingerprint != lastTrack_ || !lastTold_ || !toldLast_ || image.empty() || !settings.trackChanged || !notifier_)
    return;
  // Stored in lastTold_ as well as shown, so a later trackUpdated keeps the picture.
  lastTold_->image = image;
  notifier_->notify(*lastTold_);
}

void TrackNotifications::suggestionsReady(const VisionResult& result, const NotificationSettings& settings) {
  if (!settings.suggestionsReady || !notifier_) return;
  if (auto notification = forSuggestions(result)) {
    // Cleared only when a suggestions message is really sent: an empty result leaves the track's
    // message open to updates.
    toldLast_ = false;
    notifier_->notify(*notification);
  }
}

DesktopNotification TrackNotifications::forTrack(const TrackMetadata& track) {
  return {artistAndTitle(track.artist, track.song), tempoAndKey(track.bpm, track.key)};
}

std::optional<DesktopNotification> TrackNotifications::forSuggestions(const VisionResult& result) {
  const size_t count = result.recommendations.size();
  if (count == 0) return std::nullopt;
  DesktopNotification notification;
  notification.summary = std::to_string(count) + (count == 1 ? " suggestion ready" : " suggestions ready");
  // Five recommendations give "5 suggestions ready" with two lines in the body; a single one gives
  // one line.
  const size_t shown = std::min<size_t>(count, 2);
  for (size_t i = 0; i < shown; ++i) {
    const Recommendation& pick = result.recommendations[i];
    std::string line = artistAndTitle(pick.artist, pick.song);
    if (std::string detail = tempoAndKey(pick.bpm, pick.key); !detail.empty()) line += " (" + detail + ")";
    notification.body += (i ? "\n" : "") + line;
  }
  return notification;
}

} // namespace tunewright
