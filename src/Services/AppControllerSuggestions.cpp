// The suggestion flow of AppController: from a detected track to a VisionResult.
#include "Services/AppController.h"

#include "Models/Text.h"
#include "Services/CamelotKey.h"
#include "Services/NowPlaying/NowPlayingError.h"

#include <array>
#include <cstdio>
#include <exception>
#include <utility>

namespace tunewright {
namespace {

constexpr std::string_view rekordboxNoDeck =
    "rekordbox is running but no active deck was detected. Play a track in Performance mode, then try again.";

std::string loudnessNote(double loudness) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Essentia audio analysis; average loudness %.3f", loudness);
  return buffer;
}

} // namespace

TrackMetadata AppController::metadata(const NowPlayingTrack& track) {
  TrackMetadata current;
  current.song = track.title;
  current.artist = track.artist;
  current.album = track.album;
  current.bpm = track.bpm;
  current.key = CamelotKey::toCamelot(track.key);
  current.genre = track.genre;
  current.energy = 0;
  current.other = "Verified by " + (track.detection.empty() ? std::string("macOS media session") : track.detection);
  current.confidence = 100;
  return current;
}

std::string AppController::sourceLabel(std::string_view detection, Provider provider) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> prefixes = {{
      {"macOS media session", "macOS Media Control + "},
      {"Serato performance history", "Serato Performance History + "},
      {"Mixxx current-track metadata", "Mixxx Current Track + "},
      {"rekordbox deck metadata", "rekordbox Deck Metadata + "},
      {"VirtualDJ master-deck metadata", "VirtualDJ Master Deck + "},
      {"VirtualDJ play history", "VirtualDJ Play History + "},
      {"djay Pro play history", "djay Pro Play History + "},
  }};
  std::string_view prefix = "macOS Media Control + ";
  for (const auto& [label, text] : prefixes) {
    if (label == detection) prefix = text;
  }
  return std::string(prefix) + std::string(providerName(provider));
}

Task<VisionResult> AppController::analyzeNowPlaying(NowPlayingTrack track, CancellationToken token) {
  const AppConfig config = configStore_.config();
  TrackMetadata current = metadata(track);
  const std::string label = track.detection.empty() ? std::string("macOS now-playing metadata") : track.detection;
  std::string notice = "Detected through " + label + ".";

  if (audio_.extractorPath()) {
    try {
      const Features features = audio_.analyze();
      current.bpm = features.bpm;
      current.key = CamelotKey::toCamelot(text::trimmed(features.key + " " + features.scale));
      current.other = loudnessNote(features.loudness);
      notice = "Detected through " + label + " and analyzed with Essentia.";
    } catch (...) {
      notice = "Detected through " + label + "; Essentia audio analysis was unavailable for this sample.";
    }
  }

  const std::string key = configStore_.apiKey(config.aiModel);
  Analysis analysis = co_await aiClient_.recommend(key, config.aiModel, current, track.source, config.bpmTolerance,
                                                   config.recommendationCount, token);
  VisionResult result;
  result.currentTrack = std::move(analysis.currentTrack);
  result.recommendations = std::move(analysis.recommendations);
  result.source = sourceLabel(track.detection, providerFor(config.aiModel));
  result.notice = std::move(notice);
  co_return result;
}

Task<VisionResult> AppController::suggestTracks() {
  const AppConfig config = configStore_.config();
  const Provider provider = providerFor(config.aiModel);
  if (configStore_.apiKey(config.aiModel).empty()) {
    throw bridgeError(std::string(providerName(provider)) + " API key is required for recommendations");
  }
  std::exception_ptr failure;
  try {
    NowPlayingTrack track = nowPlaying_->current();
    const CancellationToken never;
    VisionResult result = co_await analyzeNowPlaying(std::move(track), never);
    co_return result;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    std::rethrow_exception(failure);
  } catch (const NowPlayingError& error) {
    if (error.kind() == NowPlayingError::Kind::noActiveSession && rekordboxPresent()) {
      throw bridgeError(std::string(rekordboxNoDeck));
    }
    throw bridgeError(error.what());
  } catch (...) {
    throw bridgeError(describe(std::current_exception()));
  }
}

AppState AppController::getState() {
  const AppConfig config = configStore_.config();
  const bool hasKey = !configStore_.apiKey(config.aiModel).empty();
  AppState state;
  state.aiAvailable = hasKey;
  state.essentiaAvailable = audio_.extractorPath().has_value();
  state.provider =
      hasKey ? std::string(providerName(providerFor(config.aiModel))) + " recommendations ready" : "API key required";
  return state;
}

} // namespace tunewright
