#pragma once

#include "Bridge/EventSink.h"
#include "Models/Json.h"
#include "Platform/Mac/MacTexts.h"
#include "Platform/ManualMainQueue.h"
#include "Services/AppController.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/PageEvents.h"
#include "Services/Settings/ConfigStore.h"
#include "fakes/FakeFileWatch.h"
#include "fakes/FakeSoundServer.h"
#include "fakes/FakeWakeups.h"
#include "fakes/RecordingNotifier.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecommendationReplies.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tunewright::testing {

/// What the fake desktop shows the dispatcher, changed by the test between polls.
struct ScriptedDesktop {
  std::optional<NowPlayingTrack> playing; ///< the media session's track; none: nothing plays
  bool rekordbox = false;                 ///< rekordbox listed; its deck reader then answers
  std::optional<NowPlayingError> deckError = NowPlayingError::noActiveSession();
  bool playerQueryFails = false;  ///< the streaming players' query raises a system error
  bool playerQueryFaults = false; ///< the streaming players' query meets a fault of this program (an at() out of range)
  int polls = 0;
};

/// Every event the controller sent, in order.
class RecordingSink : public EventSink {
public:
  struct Event {
    std::string name;
    std::optional<std::string> payload;
  };

  void emit(std::string_view event, const std::optional<std::string>& payloadJson) override {
    events.push_back({std::string(event), payloadJson});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& event : events) all.push_back(event.name);
    return all;
  }
  size_t count(std::string_view name) const {
    return std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.name == name; });
  }
  /// The payload of the last event of that name, parsed; null when none.
  nlohmann::json last(std::string_view name) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->name == name && it->payload) return json::parse(*it->payload);
    }
    return nullptr;
  }

  std::vector<Event> events;
};

inline NowPlayingTrack track(std::string title, std::string artist, std::string detection = "rekordbox deck metadata",
                             std::string source = "rekordbox") {
  NowPlayingTrack t;
  t.title = std::move(title);
  t.artist = std::move(artist);
  t.album = "Album";
  t.genre = "House";
  t.bpm = 128;
  t.key = "A minor";
  t.source = std::move(source);
  t.detection = std::move(detection);
  return t;
}

/// A controller over a scripted desktop, a settings store in a temporary
/// folder, a loopback AI provider and the manual main queue.
class ControllerTest : public ::testing::Test {
protected:
  static constexpr std::chrono::milliseconds interval = AppController::watchInterval;

  ControllerTest() {
    // Answers with as many recommendations as the request asks for.
    ai.handle("POST", "/v1/responses", [this](const httplib::Request&, httplib::Response& response) {
      if (holdReplies) ai.holdUntilReleased();
      response.status = replyStatus;
      response.set_content(replyBody ? *replyBody : openAIReply(sampleAnalysis(returned())), "application/json");
    });
    // An OpenAI-compatible server on this computer, as Ollama answers.
    ai.handle("POST", "/local/v1/chat/completions",
              [this](const httplib::Request& request, httplib::Response& response) {
                if (holdReplies) ai.holdUntilReleased();
                response.status = replyStatus;
                // The settings' test asks without tools and gets a word back.
                const bool tiny = request.body.find("\"tools\"") == std::string::npos;
                response.set_content(replyBody ? *replyBody
                                     : tiny    ? chatCompletion({{"role", "assistant"}, {"content", "OK"}})
                                               : chatReply(sampleAnalysis(returned())),
                                     "application/json");
              });
    ai.answer("GET", "/local/v1/models", 200, R"({"object":"list","data":[{"id":"llama3.2:3b"},{"id":"qwen2.5:7b"}]})");
    ai.start();
    AppConfig config = store->config();
    config.aiModel = "gpt-4o";
    config.openaiApiKey = "sk-test";
    config.recommendationCount = 3;
    config.autoSuggestTracks = true;
    store->save(config);
  }

  ~ControllerTest() override {
    ai.release();
    controller.reset();
    queue.runUntilIdle();
  }

  NowPlayingSources sources() {
    NowPlayingSources s;
    auto shown = desktop;
    s.mediaSession = [shown] {
      ++shown->polls;
      return shown->playing;
    };
    s.streaming = [shown](const StreamingQuery&) -> std::optional<NowPlayingTrack> {
      if (shown->playerQueryFails) throw std::system_error(EPIPE, std::generic_category(), "player query");
      if (shown->playerQueryFaults) throw std::out_of_range("vector::at");
      return std::nullopt;
    };
    s.rekordboxApplication = [shown] { return shown->rekordbox; };
    s.rekordboxDecks = [shown]() -> std::vector<RekordboxDeck> {
      ++shown->polls;
      if (shown->deckError) throw *shown->deckError;
      return {};
    };
    return s;
  }

  void makeController(AudioAnalysisTools audio = {.searchTool = "/bin/false"}) {
    AppControllerParts parts;
    parts.nowPlaying = std::make_unique<NowPlayingDetector>(sources());
    parts.rekordboxPresent = [shown = desktop] { return shown->rekordbox; };
    parts.ai.openAIEndpoint = ai.url("/v1/responses");
    parts.ai.tinkerEndpoint = ai.url("/services/tinker-prod/anthropic/api/v1/messages");
    parts.audio = std::move(audio);
    parts.mixxxLibrary = {mixxxLibrary};
    parts.now = clock;
    parts.texts = texts;
    parts.wakeups = wakeups;
    parts.fileWatch = fileWatch;
    parts.detectInBackground = detectInBackground;
    parts.notifier = notifier;
    parts.covers = covers;
    parts.fingerprint = fingerprint;
    parts.soundServer = soundServer;
    if (!openAIEndpoint.empty()) parts.ai.openAIEndpoint = openAIEndpoint;
    controller = std::make_shared<AppController>(*store, queue, std::move(parts));
    pageFeed = sendToPage(controller->events(), sink);
  }

  /// How many recommendations the stand-in model returns: `replyCount`, else as many as asked for.
  int64_t returned() const { return replyCount.value_or(store->config().recommendationCount); }

  /// The settings of a local server on loopback, with no key anywhere.
  void useLocalServer() {
    change([this](AppConfig& c) {
      c.aiProvider = "compatible";
      c.compatibleBaseUrl = ai.url("/local/v1");
      c.aiModel = "llama3.2:3b";
      c.openaiApiKey = "";
    });
  }

  void change(const std::function<void(AppConfig&)>& edit) {
    AppConfig config = store->config();
    edit(config);
    store->save(config);
  }

  /// Starts the watcher and runs its first poll.
  void startWatching() {
    if (!controller) makeController();
    controller->startNowPlayingWatcher();
    queue.runUntilIdle();
  }
  /// Lets 1.5 virtual seconds pass: one more poll.
  void nextPoll() { queue.advance(interval); }

  /// Runs a task of the controller to its end on the manual queue.
  template <typename T> Outcome<T> run(Task<T> task) {
    std::optional<Outcome<T>> outcome;
    spawn<T>(queue, std::move(task), [&](Outcome<T> done) { outcome.emplace(std::move(done)); });
    EXPECT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
    return std::move(*outcome);
  }
  /// Runs main-queue work (HTTP completions included) until `count` events named `name` arrived.
  bool waitFor(std::string_view name, size_t count = 1) {
    return queue.runUntil([&] { return sink->count(name) >= count; });
  }
  ScopedEnv noOpenAIKey{"OPENAI_API_KEY", nullptr};
  ScopedEnv noTinkerKey{"TINKER_API_KEY", nullptr};
  ScopedEnv noOpenAIURL{"TUNEWRIGHT_OPENAI_URL", nullptr};
  ScopedEnv noTinkerURL{"TUNEWRIGHT_TINKER_URL", nullptr};
  ScopedEnv noExtractor{"ESSENTIA_EXTRACTOR", nullptr};
  TempDir folder;
  std::unique_ptr<ConfigStore> store = std::make_unique<ConfigStore>(folder.path());
  std::shared_ptr<ScriptedDesktop> desktop = std::make_shared<ScriptedDesktop>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  LoopbackHttpServer ai;
  bool holdReplies = false;
  int replyStatus = 200;
  std::optional<std::string> replyBody;
  std::optional<int64_t> replyCount;
  ManualMainQueue queue;
  /// The platform's words the controller is given: macOS's, the words these tests expect.
  PlatformTexts texts = mac::macTexts();
  /// The DJ's library file the controller reads; empty: none.
  std::filesystem::path mixxxLibrary;
  /// The wall clock the controller sees; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> clock;
  /// Replaces the loopback provider's address when set.
  std::string openAIEndpoint;
  /// Changes the test reports; the watcher's passes come forward for them.
  std::shared_ptr<FakeWakeups> wakeups = std::make_shared<FakeWakeups>();
  /// Tells the controller the settings file changed, when the test says so.
  std::shared_ptr<FakeFileWatch> fileWatch = std::make_shared<FakeFileWatch>();
  /// The desktop's notification area.
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  /// The sound server recordings go through.
  std::shared_ptr<FakeSoundServer> soundServer = std::make_shared<FakeSoundServer>(&queue);
  /// Finds the tracks' covers; null: none are looked for.
  std::shared_ptr<const CoverFinder> covers;
  /// The background fingerprinting the controller switches; empty: none.
  FingerprintKeeping fingerprint;
  /// Passes on the background runner, as in the program (then wait with runUntil).
  bool detectInBackground = false;
  std::shared_ptr<AppController> controller;
  /// The controller's events as the page gets them, to `sink`.
  EventBus::Subscription pageFeed;
};

} // namespace tunewright::testing
