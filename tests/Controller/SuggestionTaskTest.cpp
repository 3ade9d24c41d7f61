// The suggestion task started for a new track: when it runs, what it sends,
// and that a cancelled or stale result never reaches the page.
#include "ControllerFixture.h"

#include <gmock/gmock.h>

namespace tunewright::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Starts the watcher on a playing track and follows the suggestion request it sets off, through
// the AI server and back to the page. The tests about stale results share one order: hold the
// replies, wait until the request has arrived, change the situation, then release the reply. What
// must not be sent is then proved by the list of event names after the queue has run dry. Failing
// answers and a server that stays silent take the same route and end in analysisError.
const std::string changed(AppEvents::trackChanged);
const std::string ready(AppEvents::suggestionsReady);
const std::string stopped(AppEvents::trackStopped);
const std::string analysisError(AppEvents::analysisError);

using SuggestionTaskTest = ControllerTest;

TEST_F(SuggestionTaskTest, ANewTrackIsAnnouncedThenItsSuggestionsFollow) {
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  ASSERT_TRUE(waitFor(AppEvents::suggestionsReady));
  EXPECT_THAT(sink->names(), ElementsAre(changed, ready));

  // Rebuilds the result from the JSON the page receives, so the checks below also cover its field
  // names and encoding. The lambda is called on the spot so that the result can be const.
  const VisionResult result = [&] {
    const auto payload = sink->last(AppEvents::suggestionsReady);
    VisionResult r;
    r.currentTrack = json::decodeTrackMetadata(payload["currentTrack"]);
    for (const auto& item : payload["recommendations"]) r.recommendations.push_back(json::decodeRecommendation(item));
    r.source = payload["source"];
    r.notice = payload["notice"];
    return r;
  }();
  EXPECT_EQ(result.source, "rekordbox Deck Metadata + OpenAI");
  EXPECT_EQ(result.notice, "Detected through rekordbox deck metadata.");
  EXPECT_EQ(result.currentTrack.song, "Strobe");
  EXPECT_EQ(result.currentTrack.key, "8A");
  EXPECT_EQ(result.recommendations.size(), 3u);

  const auto requests = ai.received();
  ASSERT_EQ(requests.size(), 1u);
  // The key is the one in the test settings, sent as a bearer token.
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
  EXPECT_THAT(requests[0].body, HasSubstr("Strobe"));
}

TEST_F(SuggestionTaskTest, NoTaskWithoutAutomaticSuggestionsOrWithoutAKey) {
  for (auto edit : std::vector<std::function<void(AppConfig&)>>{
           [](AppConfig& c) { c.autoSuggestTracks = false; },
           [](AppConfig& c) { c.openaiApiKey = ""; },
       }) {
    // Sets both fields back before each edit. Otherwise the switch turned off in the first round
    // would still be off in the second and hide whether the missing key has an effect.
    change([](AppConfig& c) {
      c.autoSuggestTracks = true;
      c.openaiApiKey = "sk-test";
    });
    change(edit);
    desktop->playing = track("Strobe", "deadmau5");
    // Ends the watcher of the round before. Strobe is then new again in the second round and gets
    // its own announcement.
    controller.reset();
    sink->events.clear();
    startWatching();
    queue.runUntilIdle();
    EXPECT_THAT(sink->names(), ElementsAre(changed));
  }
  // Counts over both rounds.
  EXPECT_TRUE(ai.received().empty());
}

TEST_F(SuggestionTaskTest, AResultForATrackThatChangedMeanwhileIsNeverSent) {
  holdReplies = true;
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  ASSERT_TRUE(ai.waitForHeld());
  desktop->playing = track("Ghosts n Stuff", "deadmau5");
  // This poll finds the new track while the request for Strobe is still waiting, which makes that
  // request's result stale.
  nextPoll();
  ai.release();
  ASSERT_TRUE(waitFor(AppEvents::suggestionsReady));
  // Drains the queue after the first result, so that a late one for Strobe would still be seen.
  queue.runUntilIdle();
  // Two announcements but one result, and the next check shows that it belongs to the second
  // track.
  EXPECT_THAT(sink->names(), ElementsAre(changed, changed, ready));
  EXPECT_EQ(sink->last(AppEvents::suggestionsReady)["currentTrack"]["song"], "Ghosts n Stuff");
}

TEST_F(SuggestionTaskTest, AResultForAStoppedTrackIsNeverSent) {
  holdReplies = true;
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  ASSERT_TRUE(ai.waitForHeld());
  desktop->playing.reset();
  // It takes two misses in a row to count as stopped, hence two polls.
  nextPoll();
  nextPoll();
  ai.release();
  queue.runUntilIdle();
  EXPECT_THAT(sink->names(), ElementsAre(changed, stopped));
  // The watcher goes on: the track coming back is announced and suggested again.
  desktop->playing = track("Strobe", "deadmau5");
  nextPoll();
  ASSERT_TRUE(waitFor(AppEvents::suggestionsReady));
  EXPECT_THAT(sink->names(), ElementsAre(changed, stopped, changed, ready));
}

TEST_F(SuggestionTaskTest, StoppingTheWatcherDropsTheSuggestionInFlight) {
  holdReplies = true;
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  ASSERT_TRUE(ai.waitForHeld());
  // Stopped before the reply is released, so the result would arrive at a watcher that has ended.
  // The page gets no trackStopped for this either.
  controller->stopNowPlayingWatcher();
  ai.release();
  queue.runUntilIdle();
  EXPECT_THAT(sink->names(), ElementsAre(changed));
}

TEST_F(SuggestionTaskTest, ASuggestionInFlightEndsWithTheController) {
  holdReplies = true;
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  ASSERT_TRUE(ai.waitForHeld());
  // A weak pointer does not keep the controller alive, so expired() tells whether the task still
  // holds a share of it.
  std::weak_ptr<AppController> gone = controller;
  controller.reset();
  EXPECT_TRUE(gone.expired()) << "the suggestion task must not keep the controller";
  // The reply now comes after the controller is gone, and handling it must neither reach for the
  // controller nor send an event.
  ai.release();
  queue.runUntilIdle();
  EXPECT_THAT(sink->names(), ElementsAre(changed));
}

struct ProviderFailure {
  const char* name;
  int status;
  std::string body;
  std::string message; ///< what the page is shown
};

class FailedSuggestionTest : public ControllerTest, public ::testing::WithParamInterface<ProviderFailure> {};

// The second half announces another track after the failure. It checks the announcement alone,
// since the server goes on failing.
TEST_P(FailedSuggestionTest, IsSentAsAnAnalysisErrorAndTheWatcherGoesOn) {
  replyStatus = GetParam().status;
  replyBody = GetParam().body;
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  ASSERT_TRUE(waitFor(AppEvents::analysisError));
  EXPECT_THAT(sink->names(), ElementsAre(changed, analysisError));
  EXPECT_EQ(sink->last(AppEvents::analysisError), GetParam().message);

  desktop->playing = track("Ghosts n Stuff", "deadmau5");
  nextPoll();
  EXPECT_EQ(sink->count(AppEvents::trackChanged), 2u);
}

// A status of 200 does not make an answer usable: an error object, an empty list and a missing
// tool call each end in their own message. The status number appears in the text for the 401
// alone.
INSTANTIATE_TEST_SUITE_P(
    Providers, FailedSuggestionTest,
    ::testing::Values(
        ProviderFailure{"Rejected", 401, R"({"error":{"message":"Incorrect API key provided"}})",
                        "request failed with status 401: Incorrect API key provided"},
        ProviderFailure{"ErrorObject", 200, R"({"error":{"message":"model overloaded"}})", "model overloaded"},
        ProviderFailure{"NoneReturned", 200, openAIReply(sampleAnalysis(0)),
                        "AI returned 0 recommendations; expected 3"},
        ProviderFailure{"NoToolCall", 200, R"({"output":[]})", "OpenAI did not return structured recommendations"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ControllerTest, AnAIProviderThatNeverAnswersEndsInAnAnalysisErrorAfterTheTimeOut) {
  SilentPort silent;
  AppControllerParts parts;
  parts.nowPlaying = std::make_unique<NowPlayingDetector>(sources());
  parts.ai.openAIEndpoint = silent.url("/v1/responses");
  // Shortened to one second each, because this test waits in real time for a server that stays
  // silent.
  parts.ai.requestTimeout = std::chrono::milliseconds(1000);
  parts.ai.totalTimeout = std::chrono::milliseconds(1000);
  parts.audio.searchTool = "/bin/false";
  controller = std::make_shared<AppController>(*store, queue, std::move(parts));
  // The controller was made by hand here, so its events have to be connected to the page's sink by
  // hand too.
  pageFeed = sendToPage(controller->events(), sink);
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  ASSERT_TRUE(waitFor(AppEvents::analysisError));
  EXPECT_THAT(sink->names(), ElementsAre(changed, analysisError));
  // The wording is left open; the page must get some text to show.
  EXPECT_FALSE(sink->last(AppEvents::analysisError).get<std::string>().empty());
}

} // namespace
} // namespace tunewright::testing
