// The suggestion flow of AppController: from a detected track to a VisionResult.
#include "Services/AppController.h"

#include "Models/Text.h"
#include "Platform/HttpClient.h"
#include "Services/Audio/CamelotKey.h"
#include "Services/Audio/TempoSense.h"
#include "Services/Library/LibraryPicks.h"
#include "Services/Library/TrackMatching.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/OnAirValues.h"
#include "Services/ProviderChoice.h"

#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

namespace tunewright {
namespace {

/// Without a key only the library could answer: a library that could not be read says why.
std::string keyRequired(const ProviderChoice& choice, MixxxLibrary& library) {
  std::string message = choice.missing() + " is required for recommendations";
  // The reason is added just when problem() returns text, so otherwise the message names the
  // missing setting alone.
  if (const std::string problem = library.problem(); !problem.empty())
    message += ", and the Mixxx library could not be read (" + problem + ")";
  return message;
}

constexpr std::string_view rekordboxNoDeck =
    "rekordbox is running but no active deck was detected. Play a track in Performance mode, then try again.";

// What the card says of an analysis, in one plain phrase; the figures go to the notice line.
constexpr std::string_view audioNote = "Tempo and key from the audio";

std::string analysisDetails(const Features& features) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "average loudness %.3f", features.loudness);
  std::string details = buffer;
  // The first figure is already copied into details, because the second snprintf reuses the
  // buffer. With both figures the text reads, for example, "average loudness 0.125; integrated
  // loudness -9.3 LUFS".
  if (features.integratedLoudness) {
    std::snprintf(buffer, sizeof buffer, "; integrated loudness %.1f LUFS", *features.integratedLoudness);
    details += buffer;
  }
  return details;
}

// How many fitting library tracks the prompt lists at most.
constexpr size_t libraryChoiceLimit = 150;

// What the next track should follow; asks the set list, so on the main thread.
CandidateQuery candidateQuery(const TrackMetadata& current, const AppConfig& config,
                              std::chrono::system_clock::time_point now, const PlayedTracks& played) {
  CandidateQuery query;
  // Without a callable here alsoPlayed stays as the query was constructed. The span asked for
  // reaches back from now by the query's own playedWithin, which nothing in this function sets.
  if (played) {
    try {
      for (const NowPlayingTrack& track : played(now - query.playedWithin))
        query.alsoPlayed.insert(TrackMatching::matchKey(track.artist, track.title));
    } catch (...) {
      // An unreadable set list leaves Mixxx's own history to decide.
    }
  }
  // Key and tempo are taken as they stand now, so runSuggestion builds the query after merging the
  // analysis; built earlier, it would look for tracks that fit the old values.
  query.key = current.key;
  query.bpm = current.bpm;
  query.bpmTolerance = config.bpmTolerance;
  query.artist = current.artist;
  query.title = current.song;
  query.now = now;
  query.limit = libraryChoiceLimit;
  return query;
}

std::vector<Recommendation> libraryChoices(const LibraryIndex& library, const CandidateQuery& query) {
  std::vector<Recommendation> choices;
  for (const Candidate& candidate : library.candidates(query))
    choices.push_back(LibraryPicks::recommendation(candidate, query.bpmTolerance));
  return choices;
}

// The answer when the AI is not asked: the best library tracks, as many as asked for.
VisionResult libraryResult(TrackMetadata current, std::vector<Recommendation> choices, int64_t count,
                           std::string_view detection, const std::string& notice, const std::string& why,
                           const PlatformTexts& texts) {
  // The cut keeps the front of the list, so the order from library.candidates() decides which
  // tracks survive: with a count of 5, 12 choices become the first 5, and 3 stay 3. A negative
  // count cuts nothing, and testing for it first keeps the cast from turning it into a huge size.
  if (count >= 0 && choices.size() > static_cast<size_t>(count)) choices.resize(static_cast<size_t>(count));
  VisionResult result;
  result.currentTrack = std::move(current);
  result.recommendations = std::move(choices);
  result.source = AppController::sourcePrefix(detection, texts) + "Mixxx Library";
  // The reason lands in mid-sentence, so callers pass a clause without a full stop.
  result.notice = notice + " " + why + ", so these picks come from your Mixxx library.";
  return result;
}

} // namespace

TrackMetadata AppController::metadata(const NowPlayingTrack& track, const PlatformTexts& texts) {
  TrackMetadata current;
  current.song = track.title;
  current.artist = track.artist;
  current.album = track.album;
  current.bpm = track.bpm;
  current.key = CamelotKey::toCamelot(track.key);
  current.genre = track.genre;
  current.energy = 0;
  // A track without a detection label gets the media session's text. runSuggestion overwrites this
  // field once an analysis has succeeded.
  current.other = "Verified by " + (track.detection.empty() ? texts.mediaSessionDetection : track.detection);
  current.confidence = 100;
  return current;
}

std::string AppController::sourcePrefix(std::string_view detection, const PlatformTexts& texts) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> prefixes = {{
      {"Serato performance history", "Serato Performance History + "},
      {"Mixxx current-track metadata", "Mixxx Current Track + "},
      {"rekordbox deck metadata", "rekordbox Deck Metadata + "},
      {"VirtualDJ master-deck metadata", "VirtualDJ Master Deck + "},
      {"VirtualDJ play history", "VirtualDJ Play History + "},
      {"djay Pro play history", "djay Pro Play History + "},
  }};
  // The whole label must match exactly, including case. A label that is empty or worded
  // differently gets the media session prefix, so a source that changes its wording needs its
  // entry here changed too.
  for (const auto& [label, text] : prefixes) {
    if (label == detection) return std::string(text);
  }
  return texts.mediaSessionSourcePrefix;
}

std::string AppController::sourceLabel(std::string_view detection, Provider provider, const PlatformTexts& texts) {
  return sourcePrefix(detection, texts) + std::string(providerName(provider));
}

bool AppController::providerUnavailable(const std::exception_ptr& failure) {
  // Rethrowing is how the type behind an exception_ptr is found; the pointer must not be null.
  try {
    std::rethrow_exception(failure);
  } catch (const HttpError& error) {
    return error.isTransport();
  } catch (const TunewrightError& error) {
    const int status = error.code();
    // These statuses let the library answer instead: 503 gives true, while 400 gives false, and
    // runSuggestion then passes the error on even when it has library picks.
    return status == 401 || status == 408 || status == 429 || (status >= 500 && status <= 599);
  } catch (...) {
    return false;
  }
}

SuggestionJob AppController::suggestionJob(const NowPlayingTrack& track) const {
  SuggestionJob job;
  // The settings are read once, and the recording decision and the provider choice below are both
  // given this same reading.
  job.config = configStore_.config();
  job.recordAudio = onAirValues::wanted(job.config.audioAnalysis, track);
  job.provider = chooseProvider(job.config, configStore_);
  job.texts = texts_;
  job.audio = audio_;
  job.ai = aiClient_;
  job.library = library_;
  job.playedTracks = playedTracks_;
  job.now = now_;
  job.background = jobRunner_;
  job.readiness = readiness_;
  return job;
}

Task<VisionResult> AppController::analyzeNowPlaying(NowPlayingTrack track, CancellationToken token) {
  // The track on air with what was found for it: no second recording.
  if (found_ && trackFingerprint(*found_) == trackFingerprint(track)) {
    // The job and the run use found_ rather than the track passed in: the fingerprints agree, but
    // found_ carries the values already found. It is passed as a copy, so it stays for the next
    // request.
    SuggestionJob job = suggestionJob(*found_);
    job.recordAudio = false;
    return runSuggestion(std::move(job), *found_, std::move(token));
  }
  return runSuggestion(suggestionJob(track), std::move(track), std::move(token));
}

Task<VisionResult> runSuggestion(SuggestionJob job, NowPlayingTrack track, CancellationToken token) {
  // Both references point into job, a by-value parameter that lives in the coroutine frame, so
  // they stay valid across each co_await below.
  const AppConfig& config = job.config;
  const PlatformTexts& texts = job.texts;
  TrackMetadata current = AppController::metadata(track, texts);
  const std::string label = track.detection.empty() ? texts.nowPlayingMetadata : track.detection;
  std::string notice = "Detected through " + label + ".";

  // With "always" the analysis overrides the source's tempo and key; with another setting it just
  // fills in what the source left blank.
  const bool replace = config.audioAnalysis == "always";
  // No analyzer is looked for unless a recording is wanted. When none is found the block is
  // skipped, and readiness is told nothing because nothing was recorded.
  if (auto analyzer = job.recordAudio ? job.audio->analyzer() : std::nullopt) {
    std::optional<Features> features;
    // Recording and analysis block for 15 seconds and more: off the main thread.
    auto analysis = [audio = job.audio](CancellationToken stop) { return audio->analyze(stop); };
    try {
      features = co_await job.background->run(analysis, token);
    } catch (const CancelledError&) {
      // Cancelling ends the run; the handler below would turn it into a notice and carry on.
      throw;
    } catch (...) {
      // A failed analysis does not end the run: features stays empty, and the suggestions go on
      // with the tempo and key from the source.
      notice = "Detected through " + label + "; " + analyzer->name + " audio analysis was unavailable for this sample.";
    }
    // Every recording tells whether the sound server answers, this one too.
    if (job.readiness) job.readiness->recorded(features.has_value());
    // Tempo and key are merged independently. Without "always", a source tempo of 128 stays, while
    // 0 is replaced by the measured one.
    if (features) {
      // What the analysis did not find keeps what the source said.
      if (features->bpm > 0 && (replace || !(current.bpm > 0)))
        current.bpm = TempoSense::forDj(features->bpm, track.bpm);
      // Key and scale are joined before conversion, "A" and "minor" to "A minor"; the outer trim
      // drops the trailing space an empty scale would leave.
      if (!text::trimmed(features->key).empty() && (replace || text::trimmed(current.key).empty()))
        current.key = CamelotKey::toCamelot(text::trimmed(features->key + " " + features->scale));
      current.other = std::string(audioNote);
      notice = "Detected through " + label + " and analyzed with " + features->analyzer + " (" +
               analysisDetails(*features) + ").";
    }
  }

  const ProviderChoice& choice = job.provider;
  const std::string providerText(providerName(choice.access.provider));
  std::shared_ptr<const LibraryIndex> library;
  std::vector<Recommendation> choices;
  // The query in the lambda's capture is computed here, before the job is handed to the
  // background, so the set list is still asked on the calling thread. Without a library, the index
  // stays null and the choices empty.
  if (job.library->present()) {
    // Reading a large library again (Mixxx writes to it as tracks play) takes
    // a good part of a second, choosing among its tracks milliseconds: off
    // the main thread, like the analysis.
    auto reading = [mixxx = job.library, query = candidateQuery(current, config, job.now(), job.playedTracks)] {
      // The index is returned along with the picks, so the model's answer is later marked against
      // the same index the picks came from. A null index gives no picks.
      auto index = mixxx->index();
      auto picks = index ? libraryChoices(*index, query) : std::vector<Recommendation>{};
      return std::pair{std::move(index), std::move(picks)};
    };
    auto read = co_await job.background->run(reading, token);
    library = std::move(read.first);
    choices = std::move(read.second);
  }

  // Without a usable provider the library picks are the whole answer, and with no picks either the
  // run fails with the missing setting.
  if (!choice.ready) {
    if (choices.empty()) throw bridgeError(keyRequired(choice, *job.library));
    co_return libraryResult(std::move(current), std::move(choices), config.recommendationCount, track.detection, notice,
                            "No " + choice.missing() + " is set", texts);
  }

  // Named, not a temporary of the co_await expression: GCC 12 destroys such a temporary twice.
  std::vector<Recommendation> offered;
  // Copied, not moved: libraryResult still needs choices if the provider fails.
  if (config.preferLibrary) offered = choices;
  std::exception_ptr failure;
  try {
    Analysis analysis = co_await job.ai->recommend(choice.access, current, track.source, config.bpmTolerance,
                                                   config.recommendationCount, token, std::move(offered));
    LibraryPicks::mark(analysis.recommendations, library.get());
    const auto returned = static_cast<int64_t>(analysis.recommendations.size());
    // Counted before the list is moved into the result. With 8 asked for and 5 returned, the
    // notice gains "The model returned 5 of the 8 suggestions asked for."
    if (analysis.playbackDetected && returned < config.recommendationCount)
      notice += " The model returned " + std::to_string(returned) + " of the " +
                std::to_string(config.recommendationCount) + " suggestions asked for.";
    VisionResult result;
    result.currentTrack = std::move(analysis.currentTrack);
    result.recommendations = std::move(analysis.recommendations);
    result.source = AppController::sourceLabel(track.detection, choice.access.provider, texts);
    result.notice = std::move(notice);
    co_return result;
  } catch (const CancelledError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  // The picks stand in when there are some and the provider was out of reach; other failures go to
  // the caller unchanged.
  if (choices.empty() || !AppController::providerUnavailable(failure)) std::rethrow_exception(failure);
  co_return libraryResult(std::move(current), std::move(choices), config.recommendationCount, track.detection, notice,
                          providerText + " could not be asked (" + describe(failure) + ")", texts);
}

Task<VisionResult> AppController::suggestTracks() {
  // Checked before detection, so a request that cannot be answered fails without waiting for a
  // track or a recording. runSuggestion decides again, since the library may be present yet offer
  // no picks.
  const AppConfig config = configStore_.config();
  const ProviderChoice choice = chooseProvider(config, configStore_);
  // Without a key only the library can answer.
  if (!choice.ready && !library_->present()) throw bridgeError(keyRequired(choice, *library_));
  CancellationSource run;
  // The list holds a copy that shares its stop state with run, which is how cancelSuggestions()
  // reaches this request. Both ways out below must remove it through endOnDemandRun().
  onDemandRuns_.push_back(run);
  std::exception_ptr failure;
  try {
    Detection answer = co_await detect(run.token());
    // Asked for suggestions, the reason nothing is on air is the answer shown.
    if (!answer.track) throw answer.nothing.value_or(NowPlayingError::noActiveSession());
    VisionResult result = co_await analyzeNowPlaying(std::move(*answer.track), run.token());
    endOnDemandRun(run);
    co_return result;
  } catch (...) {
    failure = std::current_exception();
  }
  endOnDemandRun(run);
  // Rethrown after the run has left the list, to turn each kind of failure into a bridge error for
  // the page.
  try {
    std::rethrow_exception(failure);
  } catch (const CancelledError&) {
    throw bridgeError("Suggestions cancelled");
  } catch (const NowPlayingError& error) {
    // A running rekordbox explains the missing session better than the general message, so it gets
    // its own advice.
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
  const ProviderChoice choice = chooseProvider(config, configStore_);
  AppState state;
  state.aiAvailable = choice.ready;
  // "Audio analysis on" only when a recording can run: ffmpeg, an analyser and a sound server that answers.
  const RecordingNeed need = readiness_->missing();
  state.essentiaAvailable = need == RecordingNeed::nothing;
  state.audioAnalysisMissing = pageName(need);
  state.libraryAvailable = library_->present();
  if (runningPrograms_) state.detected = runningPrograms_();
  // A ready provider is named first, then the library; a missing setting is reported when neither
  // can answer.
  if (choice.ready)
    state.provider = std::string(providerName(choice.access.provider)) + " recommendations ready";
  else if (state.libraryAvailable)
    state.provider = "Library picks ready"; // they need no key: "API key required" would say otherwise
  else
    state.provider = choice.access.provider == Provider::compatible ? "Server address required" : "API key required";
  return state;
}

void AppController::cancelSuggestions() {
  // A copy is walked because endOnDemandRun() erases from onDemandRuns_; a run ending during
  // cancel() would otherwise invalidate the loop's iterators.
  std::vector<CancellationSource> runs = onDemandRuns_;
  for (CancellationSource& run : runs) run.cancel();
  std::lock_guard guard(stateLock_);
  if (analysisTask_) analysisTask_->cancel();
}

void AppController::endOnDemandRun(const CancellationSource& run) {
  // Sources are matched by stop state, since the list holds copies. A run no longer listed removes
  // nothing.
  std::erase_if(onDemandRuns_,
                [&](const CancellationSource& kept) { return kept.token().stopToken() == run.token().stopToken(); });
}

} // namespace tunewright
