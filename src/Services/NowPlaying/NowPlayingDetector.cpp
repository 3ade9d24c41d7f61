/*
 * Asks the now-playing sources in a fixed order and answers with the first track found. detect
 * runs one pass, and current turns its result into a track or an exception. The sources are
 * injected functions, and an empty one counts as having nothing to offer. A refusal from rekordbox
 * or a streaming player ends the pass, whereas failures of the other readers are passed over.
 * Between passes the detector keeps rekordbox's deck clocks, guarded by lock_, and the failure
 * lines already logged, guarded by failuresLock_.
 */
#include "Services/NowPlaying/NowPlayingDetector.h"

#include "Platform/SystemLog.h"
#include "Services/NowPlaying/Failure.h"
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

Detection found(NowPlayingTrack track) { return {std::move(track), std::nullopt}; }
Detection none(NowPlayingError reason) { return {std::nullopt, std::move(reason)}; }

} // namespace

NowPlayingDetector::NowPlayingDetector(NowPlayingSources sources) : sources_(std::move(sources)) {}

std::optional<NowPlayingTrack> NowPlayingDetector::readIgnoringErrors(const TrackReader& reader,
                                                                      std::optional<std::string>& paused) {
  if (!reader) return std::nullopt;
  try {
    return reader();
  } catch (const NowPlayingError& error) {
    // The first paused player is kept, so later readers cannot replace it. Other kinds of
    // NowPlayingError are ordinary misses and are dropped without a log line.
    if (error.kind() == NowPlayingError::Kind::playbackPaused && !paused) paused = error.app();
  } catch (...) {
    noteFailure(std::current_exception());
  }
  return std::nullopt;
}

void NowPlayingDetector::noteFailure(std::exception_ptr error) {
  const FailureReport report = describeFailure(std::move(error));
  const std::string line = report.fault
                               ? "Tunewright: a now-playing source met a fault of this program and was passed "
                                 "over (please report it): " +
                                     report.reason
                               : "Tunewright: a now-playing source failed and was passed over: " + report.reason;
  {
    std::lock_guard guard(failuresLock_);
    // Bounded: a reason that changes on every pass must not grow the set for ever.
    if (failuresTold_.size() >= 64 || !failuresTold_.insert(line).second) return;
  }
  SystemLog::line(line);
}

NowPlayingTrack NowPlayingDetector::current() {
  Detection answer = detect();
  if (answer.track) return std::move(*answer.track);
  throw answer.nothing.value_or(NowPlayingError::noActiveSession());
}

Detection NowPlayingDetector::detect() {
  // Runs before any source is asked, so whatever it prepares is in place for the whole pass.
  if (sources_.beginPass) sources_.beginPass();
  std::optional<std::string> paused;
  if (running(sources_.isRunning, {"mixxx", "Mixxx"}) || ask(sources_.mixxxApplication)) {
    if (auto track = readIgnoringErrors(sources_.mixxx, paused)) return found(std::move(*track));
  }
  // While rekordbox runs, its answer (or its refusal) is final.
  if (rekordboxRuns()) return currentRekordbox();

  if (ask(sources_.djayApplication) || running(sources_.isRunning, {"djay", "djay Pro", "djayapp"})) {
    if (auto track = readIgnoringErrors(sources_.djay, paused)) return found(std::move(*track));
  }
  // These readers are called without readIgnoringErrors: a NowPlayingError from Spotify ends the
  // pass before Music is asked, and any other exception leaves detect.
  try {
    if (auto track = streamingTrack("Spotify")) return found(std::move(*track));
    if (auto track = streamingTrack("Music")) return found(std::move(*track));
  } catch (const NowPlayingError& refusal) {
    return none(refusal);
  }
  if (auto track = readIgnoringErrors(sources_.mediaSession, paused)) return found(std::move(*track));
  if (auto track = readIgnoringErrors(sources_.virtualDJ, paused)) return found(std::move(*track));
  if (auto track = readIgnoringErrors(sources_.serato, paused)) return found(std::move(*track));
  if (auto track = readIgnoringErrors(sources_.ear, paused)) return found(std::move(*track));

  // The user is told which player to start again: Spotify or Music by their own answer, else the first a reader named.
  for (const char* player : {"Spotify", "Music"}) {
    if (pausedAndRunning(player)) return none(NowPlayingError::playbackPaused(player));
  }
  if (paused) return none(NowPlayingError::playbackPaused(*paused));
  return none(NowPlayingError::noActiveSession());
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

Detection NowPlayingDetector::currentRekordbox() {
  if (!rekordboxRuns()) {
    resetRekordboxState();
    return none(NowPlayingError::noActiveSession());
  }
  if (!sources_.rekordboxDecks) return none(NowPlayingError::noActiveSession());
  // The screen is read without the lock; a refusal is the answer, other errors pass through unchanged.
  std::vector<RekordboxDeck> decks;
  try {
    decks = sources_.rekordboxDecks();
  } catch (const NowPlayingError& refusal) {
    return none(refusal);
  }
  // An unreadable screen says nothing about the decks' clocks: what was seen before is kept.
  if (decks.empty()) return none(NowPlayingError::noActiveSession());

  std::optional<RekordboxDeck> result;
  {
    // Choosing a deck depends on the clocks of the previous pass and then replaces them, so the
    // whole step runs under one lock; two passes interleaving here would compare against each
    // other's half-updated state.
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
    // The map is rebuilt from the decks now on screen, so a deck that has left is forgotten and
    // must be seen twice again before its clock can count as moving.
    for (const auto& deck : decks) elapsed[deck.fingerprint()] = deck.elapsed;
    rekordboxElapsed_ = std::move(elapsed);
  }
  if (!result) return none(NowPlayingError::noActiveSession());
  return found(trackFromDeck(*result));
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
    // With no earlier clocks to compare, a position above 0 is the only sign of play. Later passes
    // need a changed clock, in either direction; a deck seen for the first time then has to wait
    // for the next pass.
    if (previous.empty()) {
      if (deck.elapsed > 0) pool.push_back(&deck);
      continue;
    }
    auto seen = previous.find(deck.fingerprint());
    if (seen != previous.end() && seen->second != deck.elapsed) pool.push_back(&deck);
  }
  if (pool.empty()) return std::nullopt;
  // The deck with the least elapsed time wins: of two moving decks at 15 and 200, the one at 15 is
  // taken. Equal times are settled by the smaller top value.
  auto best = std::min_element(pool.begin(), pool.end(), [](const RekordboxDeck* a, const RekordboxDeck* b) {
    if (a->elapsed != b->elapsed) return a->elapsed < b->elapsed;
    return a->top < b->top;
  });
  return **best;
}

std::optional<RekordboxDeck> NowPlayingDetector::rekordboxDeckByFingerprint(const std::vector<RekordboxDeck>& decks,
                                                                            const std::string& fingerprint) {
  // An empty fingerprint means that no deck has been chosen since the start or the last reset.
  if (fingerprint.empty()) return std::nullopt;
  for (const auto& deck : decks) {
    if (deck.fingerprint() == fingerprint) return deck;
  }
  return std::nullopt;
}

} // namespace tunewright
