#include "Services/NowPlaying/NowPlayingDetector.h"

#include "Platform/SystemLog.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/TextScan.h"

#include <algorithm>
#include <exception>

namespace tunewright {
namespace {

bool ask(const std::function<bool()>& probe) { return probe && probe(); }

bool running(const ProcessProbe& isRunning, const std::vector<std::string>& names) {
  return isRunning && isRunning(names);
}

NowPlayingTrack trackFromDeck(const RekordboxDeck& deck) {
  NowPlayingTrack track;
  track.title = deck.title;
  track.artist = deck.artist;
  track.bpm = scan::parseDouble(deck.bpm).value_or(0);
  track.key = deck.key;
  track.source = "rekordbox";
  track.detection = "rekordbox deck metadata";
  return track;
}

} // namespace

NowPlayingDetector::NowPlayingDetector(NowPlayingSources sources) : sources_(std::move(sources)) {}

std::optional<NowPlayingTrack> NowPlayingDetector::readIgnoringErrors(const TrackReader& reader,
                                                                      std::optional<std::string>& paused) {
  if (!reader) return std::nullopt;
  try {
    return reader();
  } catch (const NowPlayingError& error) {
    if (error.kind() == NowPlayingError::Kind::playbackPaused && !paused) paused = error.app();
  } catch (const std::exception& error) {
    noteFailure(error.what());
  } catch (...) {
    noteFailure("an exception that is no std::exception");
  }
  return std::nullopt;
}

void NowPlayingDetector::noteFailure(const std::string& reason) {
  {
    std::lock_guard guard(failuresLock_);
    // Bounded: a reason that changes on every pass must not grow the set for ever.
    if (failuresTold_.size() >= 64 || !failuresTold_.insert(reason).second) return;
  }
  SystemLog::line("Tunewright: a now-playing source failed and was passed over: " + reason);
}

NowPlayingTrack NowPlayingDetector::current() {
  if (sources_.beginPass) sources_.beginPass();
  std::optional<std::string> paused;
  if (running(sources_.isRunning, {"mixxx", "Mixxx"}) || ask(sources_.mixxxApplication)) {
    if (auto track = readIgnoringErrors(sources_.mixxx, paused)) return *track;
  }
  // While rekordbox runs, its answer (or its error) is final.
  if (rekordboxRuns()) return currentRekordbox();

  if (ask(sources_.djayApplication) || running(sources_.isRunning, {"djay", "djay Pro", "djayapp"})) {
    if (auto track = readIgnoringErrors(sources_.djay, paused)) return *track;
  }
  if (auto track = streamingTrack("Spotify")) return *track;
  if (auto track = streamingTrack("Music")) return *track;
  if (auto track = readIgnoringErrors(sources_.mediaSession, paused)) return *track;
  if (auto track = readIgnoringErrors(sources_.virtualDJ, paused)) return *track;
  if (auto track = readIgnoringErrors(sources_.serato, paused)) return *track;
  if (auto track = readIgnoringErrors(sources_.ear, paused)) return *track;

  // The user is told which player to start again: Spotify or Music by their own answer, else the first a reader named.
  for (const char* player : {"Spotify", "Music"}) {
    if (pausedAndRunning(player)) throw NowPlayingError::playbackPaused(player);
  }
  if (paused) throw NowPlayingError::playbackPaused(*paused);
  throw NowPlayingError::noActiveSession();
}

bool NowPlayingDetector::rekordboxRuns() const {
  return ask(sources_.rekordboxApplication) || running(sources_.isRunning, {"rekordbox"});
}

std::optional<NowPlayingTrack> NowPlayingDetector::streamingTrack(const std::string& appName) const {
  if (!sources_.streaming) return std::nullopt;
  return sources_.streaming({appName, {appName}, sources_.streamingSource, sources_.streamingDetection});
}

bool NowPlayingDetector::pausedAndRunning(const std::string& appName) const {
  return running(sources_.isRunning, {appName}) && sources_.isPaused && sources_.isPaused(appName);
}

NowPlayingTrack NowPlayingDetector::currentRekordbox() {
  if (!rekordboxRuns()) {
    resetRekordboxState();
    throw NowPlayingError::noActiveSession();
  }
  if (!sources_.rekordboxDecks) throw NowPlayingError::noActiveSession();
  // The screen is read without the lock; its errors pass through unchanged.
  const std::vector<RekordboxDeck> decks = sources_.rekordboxDecks();

  std::optional<RekordboxDeck> result;
  {
    std::lock_guard guard(lock_);
    if (auto chosen = selectRekordboxDeck(decks, rekordboxElapsed_)) {
      rekordboxCurrent_ = chosen->fingerprint();
      rekordboxUnchanged_ = 0;
      result = chosen;
    } else if (rekordboxUnchanged_ == 0) {
      result = rekordboxDeckByFingerprint(decks, rekordboxCurrent_);
      rekordboxUnchanged_ = 1;
    } else {
      ++rekordboxUnchanged_;
    }
    std::map<std::string, int64_t> elapsed;
    for (const auto& deck : decks) elapsed[deck.fingerprint()] = deck.elapsed;
    rekordboxElapsed_ = std::move(elapsed);
  }
  if (!result) throw NowPlayingError::noActiveSession();
  return trackFromDeck(*result);
}

void NowPlayingDetector::resetRekordboxState() {
  std::lock_guard guard(lock_);
  rekordboxElapsed_.clear();
  rekordboxCurrent_.clear();
  rekordboxUnchanged_ = 0;
}

std::optional<RekordboxDeck> NowPlayingDetector::selectRekordboxDeck(const std::vector<RekordboxDeck>& decks,
                                                                     const std::map<std::string, int64_t>& previous) {
  std::vector<const RekordboxDeck*> pool;
  for (const auto& deck : decks) {
    if (previous.empty()) {
      if (deck.elapsed > 0) pool.push_back(&deck);
      continue;
    }
    auto seen = previous.find(deck.fingerprint());
    if (seen != previous.end() && seen->second != deck.elapsed) pool.push_back(&deck);
  }
  if (pool.empty()) return std::nullopt;
  auto best = std::min_element(pool.begin(), pool.end(), [](const RekordboxDeck* a, const RekordboxDeck* b) {
    if (a->elapsed != b->elapsed) return a->elapsed < b->elapsed;
    return a->top < b->top;
  });
  return **best;
}

std::optional<RekordboxDeck> NowPlayingDetector::rekordboxDeckByFingerprint(const std::vector<RekordboxDeck>& decks,
                                                                            const std::string& fingerprint) {
  if (fingerprint.empty()) return std::nullopt;
  for (const auto& deck : decks) {
    if (deck.fingerprint() == fingerprint) return deck;
  }
  return std::nullopt;
}

} // namespace tunewright
