// The on-demand suggestion flow, readiness, links and event encoding.
#include "ControllerFixture.h"
#include "Platform/Linux/PulseCapture.h"

#include "../Audio/StandInTools.h"
#include "fakes/FakeWorkspace.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace tunewright::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Calls the controller's on-demand functions directly, without starting the watcher, and checks
// the returned VisionResult, the error text or the state. A test sets up the config, the playing
// track and the AI server's answer first, then runs the task to its end on the queue. Failures go
// through rejection, which reduces an outcome to one string to compare. AnalyzedSuggestionTest
// adds shell scripts in place of the audio tools, and the parameterized fixtures feed tables of
// configs through the same steps.
class SuggestTracksTest : public ControllerTest {
protected:
  // Gives the message of a failed task. A task that succeeds, or fails with another
  // std::exception, gives a marked string instead, so the comparison in the test fails with a
  // readable reason.
  std::string rejection(Task<VisionResult> task) {
    auto outcome = run(std::move(task));
    if (outcome.hasValue()) return "(no failure)";
    try {
      // The outcome holds an exception_ptr, and rethrowing it is the way to get at its type and
      // message.
      std::rethrow_exception(outcome.error());
    } catch (const TunewrightError& error) {
      EXPECT_EQ(error.code(), 1);
      return error.what();
    } catch (const std::exception& error) {
      return std::string("(not a TunewrightError) ") + error.what();
    }
  }
};

TEST_F(SuggestTracksTest, ReturnsTheResultWithoutEventsOrWatcherChanges) {
  // The switch governs the suggestions started for new tracks; asking for one by hand works with
  // it off.
  change([](AppConfig& c) { c.autoSuggestTracks = false; });
  makeController();
  // With empty evidence the track counts as coming from the media session, which gives the source,
  // notice and verification texts checked below.
  desktop->playing = track("Strobe", "deadmau5", "");
  auto outcome = run(controller->suggestTracks());
  ASSERT_TRUE(outcome.hasValue()) << describe(outcome.error());
  const VisionResult& result = outcome.value();
  EXPECT_EQ(result.source, "macOS Media Control + OpenAI");
  EXPECT_EQ(result.notice, "Detected through macOS now-playing metadata.");
  EXPECT_EQ(result.currentTrack.other, "Verified by macOS media session");
  EXPECT_EQ(result.recommendations.size(), 3u);
  // The result goes back to the caller and is not sent to the page as well.
  EXPECT_THAT(sink->events, IsEmpty());
  EXPECT_FALSE(controller->isWatching());
}

// The backend's words reach the result and the prompt, wherever the detection
// names the media session or nothing at all.
TEST_F(SuggestTracksTest, ThePlatformsOwnWordsReachTheResultAndThePrompt) {
  // Each text surfaces in a different place: the prefix in source, the detection in
  // currentTrack.other, the metadata words in the notice, and the last two in the prompt.
  texts.mediaSessionDetection = "desktop media session (MPRIS)";
  texts.mediaSessionSourcePrefix = "Desktop Media Session + ";
  texts.nowPlayingMetadata = "desktop now-playing metadata";
  texts.promptVerification = "the desktop media session (MPRIS)";
  texts.promptPlaybackEvidence = "desktop media session (MPRIS) reports Playing";
  makeController();
  // Empty evidence and the session's own name must lead to the same source and the same
  // verification text.
  for (const char* detection : {"", "desktop media session (MPRIS)"}) {
    desktop->playing = track("Strobe", "deadmau5", detection);
    auto outcome = run(controller->suggestTracks());
    ASSERT_TRUE(outcome.hasValue()) << describe(outcome.error());
    EXPECT_EQ(outcome.value().source, "Desktop Media Session + OpenAI");
    EXPECT_EQ(outcome.value().currentTrack.other, "Verified by desktop media session (MPRIS)");
  }
  desktop->playing = track("Strobe", "deadmau5", "");
  auto outcome = run(controller->suggestTracks());
  ASSERT_TRUE(outcome.hasValue());
  EXPECT_EQ(outcome.value().notice, "Detected through desktop now-playing metadata.");
  // The loop above has already sent two requests, so the last one belongs to this run.
  const std::string prompt = ai.received().back().body;
  EXPECT_NE(prompt.find("verified through the desktop media session (MPRIS)."), std::string::npos);
  EXPECT_NE(prompt.find("desktop media session (MPRIS) reports Playing"), std::string::npos);
  // One leftover default word would show that some text still bypasses the backend's set.
  EXPECT_EQ(prompt.find("macOS"), std::string::npos);
}

struct Rejection {
  const char* name;
  std::function<void(AppConfig&)> edit;
  // Whether rekordbox counts as running, which alone decides between the two messages for a
  // missing session.
  bool rekordbox;
  std::string message;
};

// Nothing is set playing for these cases, so the session rows need no further setup.
class SuggestTracksRejectionTest : public SuggestTracksTest, public ::testing::WithParamInterface<Rejection> {};

TEST_P(SuggestTracksRejectionTest, GivesTheMessageTheUserCanActOn) {
  change(GetParam().edit);
  desktop->rekordbox = GetParam().rekordbox;
  makeController();
  EXPECT_EQ(rejection(controller->suggestTracks()), GetParam().message);
  // The refusal comes before the AI server is asked for anything.
  EXPECT_TRUE(ai.received().empty());
}

// No track plays in the key rows either, yet they get the message about the key, so a missing key
// takes precedence over a missing session. The Tinker row changes the model alone: the OpenAI key
// that is present does not help there.
INSTANTIATE_TEST_SUITE_P(
    Cases, SuggestTracksRejectionTest,
    ::testing::Values(
        Rejection{"NoOpenAIKey", [](AppConfig& c) { c.openaiApiKey = ""; }, false,
                  "OpenAI API key is required for recommendations"},
        Rejection{"NoTinkerKey", [](AppConfig& c) { c.aiModel = "thinkingmachines/Inkling-Small"; }, false,
                  "Tinker API key is required for recommendations"},
        Rejection{"NoSessionWhileRekordboxRuns", [](AppConfig&) {}, true,
                  "rekordbox is running but no active deck was detected. Play a track in Performance mode, then try "
                  "again."},
        Rejection{"NoSession", [](AppConfig&) {}, false,
                  "No active media session found. Start playback in a supported DJ app, then try again."}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SuggestTracksTest, AProviderFailureIsRejectedWithItsMessage) {
  // The status and the message inside the JSON body are joined into the one sentence expected
  // below.
  replyStatus = 429;
  replyBody = R"({"error":{"message":"Rate limit reached"}})";
  makeController();
  desktop->playing = track("Strobe", "deadmau5");
  EXPECT_EQ(rejection(controller->suggestTracks()), "request failed with status 429: Rate limit reached");
}

// A short answer is still an answer, and says so; an empty one is the error.
TEST_F(SuggestTracksTest, FewerRecommendationsThanAskedForAreShownWithANotice) {
  change([](AppConfig& c) { c.recommendationCount = 5; });
  makeController();
  desktop->playing = track("Strobe", "deadmau5", "");
  // Four of the five asked for is enough for a result. The shortfall becomes a second sentence
  // after the usual notice.
  replyCount = 4;
  auto outcome = run(controller->suggestTracks());
  ASSERT_TRUE(outcome.hasValue()) << describe(outcome.error());
  EXPECT_EQ(outcome.value().recommendations.size(), 4u);
  EXPECT_EQ(outcome.value().notice,
            "Detected through macOS now-playing metadata. The model returned 4 of the 5 suggestions asked for.");

  replyCount = 5;
  outcome = run(controller->suggestTracks());
  ASSERT_TRUE(outcome.hasValue());
  // A full count leaves no trace of the shortfall sentence from the run before.
  EXPECT_EQ(outcome.value().notice, "Detected through macOS now-playing metadata.");

  // Zero is where the notice turns into a failure, and the message names the configured count of
  // 5.
  replyCount = 0;
  EXPECT_EQ(rejection(controller->suggestTracks()), "AI returned 0 recommendations; expected 5");
}

TEST_F(SuggestTracksTest, ALocalServerAnswersWithoutAnyKey) {
  useLocalServer();
  makeController();
  desktop->playing = track("Strobe", "deadmau5", "");
  // Ready although no key is involved: for this provider the address is what has to be present.
  EXPECT_EQ(controller->getState(),
            (AppState{true, false, "OpenAI-compatible recommendations ready", false, {}, "analyzer"}));
  auto outcome = run(controller->suggestTracks());
  ASSERT_TRUE(outcome.hasValue()) << describe(outcome.error());
  EXPECT_EQ(outcome.value().source, "macOS Media Control + OpenAI-compatible");
  EXPECT_EQ(outcome.value().recommendations.size(), 3u);
  ASSERT_EQ(ai.received().size(), 1u);
  EXPECT_EQ(ai.received()[0].path, "/local/v1/chat/completions");
  // The header is absent altogether, not sent with an empty key.
  EXPECT_EQ(ai.received()[0].headerCount("Authorization"), 0u);

  // A blank counts as no address. The controller is not made anew, so getState and suggestTracks
  // must read the changed settings.
  change([](AppConfig& c) { c.compatibleBaseUrl = " "; });
  EXPECT_EQ(controller->getState(), (AppState{false, false, "Server address required", false, {}, "analyzer"}));
  EXPECT_EQ(rejection(controller->suggestTracks()), "OpenAI-compatible server address is required for recommendations");
}

// The page's Cancel ends a run that waits for a slow model, and nothing of it arrives.
TEST_F(SuggestTracksTest, CancellingEndsARunThatWaitsForTheModel) {
  useLocalServer();
  makeController();
  desktop->playing = track("Strobe", "deadmau5");
  holdReplies = true;
  // Stays empty until the task has ended, which is what runUntil checks below.
  std::optional<Outcome<VisionResult>> outcome;
  // Started without waiting for its end, because the cancel has to come while the task is under
  // way.
  spawn<VisionResult>(queue, controller->suggestTracks(),
                      [&](Outcome<VisionResult> done) { outcome.emplace(std::move(done)); });
  queue.runUntilIdle();
  // The request has reached the server and its reply is held, so the run is waiting for the model
  // at this point.
  ASSERT_TRUE(ai.waitForHeld());
  controller->cancelSuggestions();
  // The reply is never released in this test, so it is the cancel alone that ends the run.
  ASSERT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
  ASSERT_FALSE(outcome->hasValue());
  EXPECT_EQ(describe(outcome->error()), "Suggestions cancelled");
  EXPECT_THAT(sink->events, IsEmpty());
  controller->cancelSuggestions(); // nothing under way: nothing happens
}

// The settings' Test asks the server being typed in, before it is saved.
TEST_F(SuggestTracksTest, TheSettingsTestSaysWhatTheServerAnswered) {
  makeController();
  // A copy of the stored config. The edits below stay in it, and testProvider and listModels take
  // it as an argument.
  AppConfig draft = store->config();
  draft.aiProvider = "compatible";
  draft.compatibleBaseUrl = ai.url("/local/v1");
  draft.aiModel = "llama3.2:3b";
  auto test = run(controller->testProvider(draft));
  ASSERT_TRUE(test.hasValue());
  EXPECT_TRUE(test.value().ok);
  EXPECT_EQ(test.value().models, (std::vector<std::string>{"llama3.2:3b", "qwen2.5:7b"}));
  // The sentence goes on with the time the answer took, which differs from run to run, so just its
  // beginning is compared.
  EXPECT_THAT(test.value().message, ::testing::StartsWith("The server lists 2 models (llama3.2:3b, qwen2.5:7b). "
                                                          "llama3.2:3b answered \u201cOK\u201d in "));
  auto models = run(controller->listModels(draft));
  ASSERT_TRUE(models.hasValue());
  EXPECT_EQ(models.value().size(), 2u);
  EXPECT_EQ(store->config().aiProvider, "auto") << "nothing is saved";

  // The failing status applies to the model's answer and not to the list, so the message reports
  // both: which models exist, and why this one did not reply.
  draft.aiModel = "mistral";
  replyStatus = 404;
  replyBody = R"({"error":{"message":"model \"mistral\" not found, try pulling it first"}})";
  test = run(controller->testProvider(draft));
  EXPECT_FALSE(test.value().ok);
  EXPECT_EQ(test.value().message, "The server lists 2 models (llama3.2:3b, qwen2.5:7b); mistral is not among them. "
                                  "mistral did not answer: request failed with status 404: model \"mistral\" not "
                                  "found, try pulling it first");

  // Nothing accepts the connection, so even the list cannot be had. The rest of the message
  // depends on the system's error text and is left open.
  RefusingPort refusing;
  draft.compatibleBaseUrl = refusing.url("/v1");
  test = run(controller->testProvider(draft));
  EXPECT_FALSE(test.value().ok);
  EXPECT_THAT(test.value().message, ::testing::StartsWith("The server could not be asked for its models: "));
  // An address in a private network is still not this computer, so plain http is turned down for
  // it.
  draft.compatibleBaseUrl = "http://192.168.1.9:11434/v1";
  test = run(controller->testProvider(draft));
  EXPECT_THAT(test.value().message, ::testing::HasSubstr("must use https"));
}

/// The audio analysis feeding the flow, with stand-ins for ffmpeg and the extractor.
class AnalyzedSuggestionTest : public SuggestTracksTest {
protected:
  AudioAnalysisTools audio(const std::string& extractorBody) {
    extractor = tools.script("extractor", extractorBody);
    // Points the controller at the script through the environment for as long as override_ holds a
    // value.
    override_.emplace("ESSENTIA_EXTRACTOR", extractor.c_str());
    // The source gives both: only "always" records for them.
    change([](AppConfig& c) { c.audioAnalysis = "always"; });
    return {.ffmpegLocations = {tools.ffmpeg("printf 'RIFF' > \"$out\"")},
            .capture = linux_desktop::pulseCapture(),
            .searchTool = "/bin/false"};
  }
  StandInTools tools;
  std::filesystem::path extractor;
  // Optional, so that a test can take the variable away again. Declared last, it is destroyed
  // first, before the folder of scripts in tools.
  std::optional<ScopedEnv> override_;
};

TEST_F(AnalyzedSuggestionTest, AnAnalysisWithoutTempoKeepsTheDetectedTempo) {
  // A bpm of 0 means that no tempo was found, so the detected 128 stays. The key was found: E
  // minor is 9A in Camelot notation and replaces the detected 8A. The loudness 0.8766 is shown
  // with three decimals, as 0.877.
  makeController(audio(R"(printf '{"rhythm":{"bpm":0},"tonal":{"key_edma":{"key":"E","scale":"minor"}},)"
                       R"("lowlevel":{"average_loudness":0.8766}}' > "$2")"));
  desktop->playing = track("Strobe", "deadmau5");
  auto outcome = run(controller->suggestTracks());
  ASSERT_TRUE(outcome.hasValue()) << describe(outcome.error());
  const TrackMetadata& current = outcome.value().currentTrack;
  EXPECT_EQ(current.bpm, 128);
  EXPECT_EQ(current.key, "9A");
  EXPECT_EQ(current.other, "Tempo and key from the audio");
  EXPECT_EQ(outcome.value().notice,
            "Detected through rekordbox deck metadata and analyzed with Essentia (average loudness 0.877).");
  EXPECT_TRUE(controller->getState().essentiaAvailable);
}

// Our analyser when Essentia is absent: its name in the notes, the tempo in the
// source's octave, no key found keeps the detected key.
TEST_F(AnalyzedSuggestionTest, OurAnalyzerIsNamedAndItsTempoTakesTheSourcesOctave) {
  AudioAnalysisTools parts = audio("exit 1");
  // Must follow audio(), which sets the variable. With it gone the extractor script is not found,
  // and the analyzer given in the next statement takes its place.
  override_.reset();
  // The numbers are chosen to show each rule. 64.25 is about half of the source's 128, so it is
  // doubled to 128.5. The empty key leaves 8A in place. 0.97 is printed with three decimals as
  // 0.970, and -8.04 with one as -8.0.
  parts.analyzer = tools.script("tunewright-analyzer", R"(printf '{"rhythm":{"bpm":64.25},"tonal":{"key_edma":)"
                                                       R"({"key":"","scale":""}},"lowlevel":{"average_loudness":)"
                                                       R"(0.97,"loudness_ebu128":{"integrated":-8.04}}}' > "$2")");
  makeController(parts);
  desktop->playing = track("Strobe", "deadmau5");
  // The flag also stands for our own analyzer, not for Essentia alone.
  EXPECT_TRUE(controller->getState().essentiaAvailable);
  auto outcome = run(controller->suggestTracks());
  ASSERT_TRUE(outcome.hasValue()) << describe(outcome.error());
  const TrackMetadata& current = outcome.value().currentTrack;
  EXPECT_EQ(current.bpm, 128.5);
  EXPECT_EQ(current.key, "8A");
  EXPECT_EQ(current.other, "Tempo and key from the audio");
  EXPECT_EQ(outcome.value().notice, "Detected through rekordbox deck metadata and analyzed with tunewright-analyzer "
                                    "(average loudness 0.970; integrated loudness -8.0 LUFS).");
}

TEST_F(AnalyzedSuggestionTest, AFailedAnalysisKeepsTheDetectedValuesAndSaysSo) {
  // The extractor writes no result and exits with 3. The suggestion goes ahead on the detected 128
  // and 8A, and the failure shows up in the notice alone.
  makeController(audio("echo broken >&2; exit 3"));
  desktop->playing = track("Strobe", "deadmau5");
  auto outcome = run(controller->suggestTracks());
  ASSERT_TRUE(outcome.hasValue()) << describe(outcome.error());
  EXPECT_EQ(outcome.value().currentTrack.bpm, 128);
  EXPECT_EQ(outcome.value().currentTrack.key, "8A");
  EXPECT_EQ(outcome.value().notice,
            "Detected through rekordbox deck metadata; Essentia audio analysis was unavailable for this sample.");
}

struct StateCase {
  const char* name;
  std::string model;
  std::string openaiKey;
  std::string tinkerKey;
  // The rows fill in the first three fields and leave the rest at their defaults.
  AppState expected;
};

class GetStateTest : public SuggestTracksTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(GetStateTest, ReportsTheProviderOfTheModelAndWhetherItHasAKey) {
  change([](AppConfig& c) {
    c.aiModel = GetParam().model;
    c.openaiApiKey = GetParam().openaiKey;
    c.tinkerApiKey = GetParam().tinkerKey;
  });
  makeController();
  // A copy, because the parameter is const and the missing analyzer is the same for all rows.
  AppState expected = GetParam().expected;
  expected.audioAnalysisMissing = "analyzer"; // none beside the test program
  EXPECT_EQ(controller->getState(), expected);
}

// The model picks the provider, and that provider's key decides readiness. OnlyTheOtherKey has a
// Tinker key with an OpenAI model and is therefore not ready, while the same key with a Tinker
// model is.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetStateTest,
    ::testing::Values(
        StateCase{"NoKeyAtAll", "gpt-4o", "", "", {false, false, "API key required"}},
        StateCase{"NoKeyTinker", "thinkingmachines/Inkling-Small", "", "", {false, false, "API key required"}},
        StateCase{"OpenAIInCapitals", " GPT-4o ", "sk", "", {true, false, "OpenAI recommendations ready"}},
        StateCase{"OnlyTheOtherKey", " GPT-4o ", "", "tk", {false, false, "API key required"}},
        StateCase{"Tinker", "thinkingmachines/Inkling-Small", "", "tk", {true, false, "Tinker recommendations ready"}}),
    [](const auto& test) { return std::string(test.param.name); });

// The evidence is compared exactly, capitals included: "Rekordbox deck metadata" is not the known
// "rekordbox deck metadata" and falls back to the media session, as does a text that is not in the
// table.
TEST(SourceLabel, FollowsTheReadersEvidenceAndFallsBackToTheMediaSession) {
  const std::pair<std::string, std::string> cases[] = {
      {"macOS media session", "macOS Media Control + "},
      {"Serato performance history", "Serato Performance History + "},
      {"Mixxx current-track metadata", "Mixxx Current Track + "},
      {"rekordbox deck metadata", "rekordbox Deck Metadata + "},
      {"VirtualDJ master-deck metadata", "VirtualDJ Master Deck + "},
      {"VirtualDJ play history", "VirtualDJ Play History + "},
      {"djay Pro play history", "djay Pro Play History + "},
      {"", "macOS Media Control + "},
      {"Rekordbox deck metadata", "macOS Media Control + "},
      {"a reader added later", "macOS Media Control + "},
  };
  for (const auto& [detection, prefix] : cases) {
    EXPECT_EQ(AppController::sourceLabel(detection, Provider::tinker, mac::macTexts()), prefix + "Tinker") << detection;
  }
}

TEST_F(SuggestTracksTest, OpensOnlyWebAddresses) {
  auto workspace = std::make_shared<FakeWorkspace>();
  // Put together by hand rather than by makeController, so that the test keeps hold of the
  // workspace that records what was opened.
  AppControllerParts parts;
  parts.nowPlaying = std::make_unique<NowPlayingDetector>(sources());
  parts.workspace = workspace;
  controller = std::make_shared<AppController>(*store, queue, std::move(parts));
  for (const char* text : {"https://example.com/release", "http://127.0.0.1:8080/notes", "file:///etc/passwd",
                           "javascript:alert(1)", "not a url", "", "mailto:dj@example.com"}) {
    // An address that is turned down is dropped without an exception, so the loop runs on to the
    // end.
    controller->openURL(text);
  }
  // The two http and https addresses arrive unchanged and in order. Being an address with a scheme
  // is not enough, as the file and mailto cases show.
  EXPECT_THAT(workspace->openedURLs, ElementsAre("https://example.com/release", "http://127.0.0.1:8080/notes"));
}

TEST_F(SuggestTracksTest, APayloadThatCannotBeEncodedIsSentAsNull) {
  makeController();
  controller->emit(AppEvents::compactMode, json::Value(true));
  // JSON has no way to write infinity. The event is still sent, without a payload, so the page
  // hears of it but gets no value.
  controller->emit(AppEvents::analysisError, json::Value(std::numeric_limits<double>::infinity()));
  controller->emit(AppEvents::showAbout);
  ASSERT_EQ(sink->events.size(), 3u);
  EXPECT_EQ(sink->events[0].payload, "true");
  EXPECT_EQ(sink->events[1].payload, std::nullopt);
  // The same as for an event emitted without a value, so a receiver cannot tell the two apart.
  EXPECT_EQ(sink->events[2].payload, std::nullopt);
}

} // namespace
} // namespace tunewright::testing
