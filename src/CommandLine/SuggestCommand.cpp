/*
 * Implements the suggest command: one request for recommendations, printed as text or as JSON. A
 * headless session is built, the controller is told what was already played, and its task is run
 * to the end on the calling thread. Errors returned by the task and exceptions thrown on the way
 * both end in fail, so they are reported alike.
 */
#include "CommandLine/CommandLine.h"
#include "CommandLine/HeadlessSession.h"

#include "Models/Json.h"
#include "Models/Text.h"
#include "Services/Library/SetListPlays.h"
#include "Services/ProviderChoice.h"

#include <exception>
#include <iostream>

namespace tunewright::cli {
namespace {

void printResult(const VisionResult& result) {
  using text::printable;
  const TrackMetadata& current = result.currentTrack;
  std::cout << "Now playing: " << printable(text::artistAndTitle(current.artist, current.song)) << " ("
            << text::bpmText(current.bpm) << " BPM, " << printable(current.key) << ")\n"
            << printable(result.notice) << "\n"
            << "Source: " << printable(result.source) << "\n";
  // The rank is the position in the list, counted from 1; the order of the result is kept.
  int rank = 0;
  for (const Recommendation& next : result.recommendations) {
    std::cout << ++rank << ". " << printable(text::artistAndTitle(next.artist, next.song)) << " ("
              << text::bpmText(next.bpm) << " BPM, " << printable(next.key) << ", score " << next.compatibilityScore
              << "): " << printable(next.explanation) << "\n";
    if (next.library) {
      std::cout << "   In your library: " << printable(next.library->location) << " ("
                << text::bpmText(next.library->bpm) << " BPM";
      // Key and rating are optional in a library entry: an empty key and a rating of 0 are left
      // out of the line.
      if (!next.library->key.empty()) std::cout << ", " << printable(next.library->key);
      if (next.library->rating > 0) std::cout << ", rated " << next.library->rating << "/5";
      std::cout << ")\n";
    }
  }
  std::cout.flush();
}

// The set list the window or `serve` keeps, if there is one; none is made here.
std::shared_ptr<SetListStore> existingSetList() {
  try {
    std::error_code ignored;
    const std::filesystem::path file = SetListStore::defaultPath();
    // With the error code given, a missing or unreadable path counts as no file instead of
    // throwing.
    if (std::filesystem::is_regular_file(file, ignored)) return std::make_shared<SetListStore>(file);
  } catch (const std::exception&) {
    // no set list, so Mixxx's history alone tells what was played
  }
  return nullptr;
}

/// How to give the provider what it lacks, for the message that says it lacks it.
std::string howToSet(const ProviderChoice& choice) {
  switch (choice.access.provider) {
  case Provider::openAI:
    return "set it with 'tunewright config set openaiApiKey' or in OPENAI_API_KEY";
  case Provider::tinker:
    return "set it with 'tunewright config set tinkerApiKey' or in TINKER_API_KEY";
  case Provider::compatible:
    return "set it with 'tunewright config set compatibleBaseUrl URL'";
  }
  return {};
}

// With JSON asked for, the message also goes to standard output as an object with the member
// "error", so a program reading there gets the reason too.
int fail(const std::string& message, bool asJson) {
  printError(message);
  if (asJson) std::cout << json::write({{"error", message}}) << std::endl;
  return failed;
}

} // namespace

int suggest(bool asJson) {
  try {
    HeadlessSession session;
    // Set before the suggestions are asked for, so that the request can take the played tracks
    // into account.
    session.controller->setPlayedTracks(playedOnSetList(existingSetList()));
    auto outcome = session.runToEnd(session.controller->suggestTracks());
    if (!outcome.hasValue()) {
      std::string message = describe(outcome.error());
      // The choice is worked out again from the same settings, only to find out whether a missing
      // setting explains the error.
      const ProviderChoice choice = chooseProvider(session.store->config(), *session.store);
      // The hint is added only when the texts match exactly; rewording the message where it is
      // made would silently drop it.
      if (!choice.ready && message == choice.missing() + " is required for recommendations")
        message += ": " + howToSet(choice);
      return fail(message, asJson);
    }
    if (asJson) {
      std::cout << json::encode(outcome.value()) << std::endl;
    } else {
      printResult(outcome.value());
    }
    return 0;
  } catch (...) {
    // Also reached when the session itself cannot be built, for example when the settings store
    // throws.
    return fail(describe(std::current_exception()), asJson);
  }
}

} // namespace tunewright::cli
