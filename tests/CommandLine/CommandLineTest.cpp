// The real `tunewright` binary as a child process: a temporary home with a
// Serato history, a process named like Serato, the loopback AI provider.
#include "Models/Json.h"
#include "Platform/ChildProcess.h"
#include "Services/ConfigStore.h"
#include "support/BackgroundProcess.h"
#include "support/LoopbackHttpServer.h"
#include "support/MixxxLibrary.h"
#include "support/NamedProcess.h"
#include "support/RecommendationReplies.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <sys/wait.h>

namespace tunewright::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class CommandLineTest : public ::testing::Test {
protected:
  CommandLineTest() {
    ai.handle("POST", "/v1/responses", [this](const httplib::Request&, httplib::Response& response) {
      response.status = replyStatus;
      response.set_content(openAIReply(sampleAnalysis(3)), "application/json");
    });
    ai.start();
    configure([](AppConfig& c) {
      c.aiModel = "gpt-4o";
      c.openaiApiKey = "sk-test";
      c.recommendationCount = 3;
    });
  }

  void configure(const std::function<void(AppConfig&)>& edit) {
    ConfigStore store(root / "config");
    AppConfig config = store.config();
    edit(config);
    store.save(config);
  }

  void playInSerato(const std::string& title, const std::string& artist) {
    executeSql(seratoDatabase, "CREATE TABLE IF NOT EXISTS history_entry (id INTEGER PRIMARY KEY, name TEXT, "
                               "artist TEXT, album TEXT, genre TEXT, bpm REAL, key TEXT, app_name TEXT, "
                               "played INTEGER, start_time INTEGER, end_time INTEGER);"
                               "UPDATE history_entry SET end_time = start_time + 1 WHERE end_time = -1;"
                               "INSERT INTO history_entry (name, artist, album, genre, bpm, key, app_name, played, "
                               "start_time, end_time) VALUES (" +
                                   sqlQuoted(title) + ", " + sqlQuoted(artist) +
                                   ", 'Random Album', 'Techno', 128.5, 'A minor', 'Serato DJ Pro', 1, "
                                   "strftime('%s','now'), -1);");
  }
  void endSeratoTrack() { executeSql(seratoDatabase, "UPDATE history_entry SET end_time = start_time + 1;"); }

  /// `env -i` and this test's environment, then the binary and `arguments`.
  std::vector<std::string> command(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all = {"-i",
                                    "PATH=/usr/bin:/bin",
                                    "HOME=" + (root / "home").string(),
                                    "XDG_CONFIG_HOME=" + (root / "config").string(),
                                    "TMPDIR=" + root.path().string(),
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string(),
                                    "TUNEWRIGHT_OPENAI_URL=" + ai.url("/v1/responses"),
                                    TUNEWRIGHT_EXECUTABLE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  }
  ChildProcess::Result run(const std::vector<std::string>& arguments) const {
    return ChildProcess::run("/usr/bin/env", command(arguments), {.timeout = std::chrono::seconds(60)});
  }

  TempDir root;
  std::filesystem::path seratoDatabase = root / "home/Music/_Serato_/Library/master.sqlite";
  LoopbackHttpServer ai;
  int replyStatus = 200;
};

TEST_F(CommandLineTest, NowPlayingPrintsTheTrackWithExactlyItsEightFields) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  auto result = run({"now-playing", "--json"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput.back(), '\n');
  const auto track = json::parse(result.standardOutput);
  EXPECT_EQ(track, json::parse(R"({"title":"Strobe","artist":"deadmau5","album":"Random Album","genre":"Techno",
      "bpm":128.5,"key":"A minor","source":"Serato DJ Pro","detection":"Serato performance history"})"));

  auto plain = run({"now-playing"});
  ASSERT_EQ(plain.exitStatus, 0);
  EXPECT_THAT(plain.standardOutput, HasSubstr("Title: Strobe\nArtist: deadmau5\n"));
}

TEST_F(CommandLineTest, TerminalEscapesInTrackDataNeverReachPlainOutput) {
  NamedProcess serato("Serato DJ Pro");
  const std::string title = "Strobe\x1B]0;owned\x07\x1B[2J";
  playInSerato(title, "dead\xC2\x9Bmau5");
  for (const char* verb : {"now-playing", "suggest"}) {
    auto plain = run({verb});
    ASSERT_EQ(plain.exitStatus, 0) << verb << plain.standardError;
    EXPECT_EQ(plain.standardOutput.find('\x1B'), std::string::npos) << verb;
    EXPECT_EQ(plain.standardOutput.find("\xC2\x9B"), std::string::npos) << verb;
    EXPECT_THAT(plain.standardOutput, HasSubstr("Strobe\xEF\xBF\xBD]0;owned")) << verb;
  }
  auto asJson = run({"now-playing", "--json"});
  ASSERT_EQ(asJson.exitStatus, 0);
  EXPECT_EQ(asJson.standardOutput.find('\x1B'), std::string::npos);
  EXPECT_EQ(json::member::string(json::parse(asJson.standardOutput), "title"), title);
}

TEST_F(CommandLineTest, NowPlayingWithNothingPlayingFailsWithTheMessage) {
  // An empty home: whatever another suite on this machine runs meanwhile, nothing is found.
  auto result = run({"now-playing", "--json"});
  EXPECT_EQ(result.exitStatus, 1);
  // Usually the no-session message; a player that another suite runs meanwhile may give its own.
  const std::string message = json::member::string(json::parse(result.standardOutput), "error");
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(result.standardError, message + "\n");

  auto plain = run({"now-playing"});
  EXPECT_EQ(plain.exitStatus, 1);
  EXPECT_EQ(plain.standardOutput, "");
}

TEST_F(CommandLineTest, SuggestJsonPrintsAValidVisionResult) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  auto result = run({"suggest", "--json"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  const auto value = json::parse(result.standardOutput);
  const TrackMetadata current = json::decodeTrackMetadata(json::member::object(value, "currentTrack"));
  EXPECT_EQ(current.song, "Strobe");
  EXPECT_EQ(current.key, "8A");
  EXPECT_EQ(current.other, "Verified by Serato performance history");
  EXPECT_EQ(json::member::array(value, "recommendations").size(), 3u);
  for (const auto& item : value["recommendations"]) EXPECT_NO_THROW(json::decodeRecommendation(item));
  EXPECT_EQ(json::member::string(value, "source"), "Serato Performance History + OpenAI");
  EXPECT_EQ(json::member::string(value, "notice"), "Detected through Serato performance history.");

  ASSERT_EQ(ai.received().size(), 1u);
  EXPECT_EQ(ai.received()[0].header("Authorization"), "Bearer sk-test");

  auto plain = run({"suggest"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
  EXPECT_THAT(plain.standardOutput, HasSubstr("1. Next 1 - Artist 1"));
}

TEST_F(CommandLineTest, SuggestFailuresAreTheMessageAndExitStatusOne) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  replyStatus = 500;
  auto rejected = run({"suggest", "--json"});
  EXPECT_EQ(rejected.exitStatus, 1);
  EXPECT_EQ(json::parse(rejected.standardOutput), json::Value({{"error", "request failed with status 500"}}));
  EXPECT_EQ(rejected.standardError, "request failed with status 500\n");

  configure([](AppConfig& c) { c.openaiApiKey = ""; });
  auto noKey = run({"suggest"});
  EXPECT_EQ(noKey.exitStatus, 1);
  EXPECT_EQ(noKey.standardError, "OpenAI API key is required for recommendations\n");
  EXPECT_EQ(noKey.standardOutput, "");
  EXPECT_EQ(ai.received().size(), 1u);
}

TEST_F(CommandLineTest, SuggestAnswersFromTheMixxxLibraryWhenTheAICannotBeAsked) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5"); // 128.5 BPM, A minor
  const auto library = root / "home/.mixxx/mixxxdb.sqlite";
  createMixxxLibrary(library);
  addMixxxTracks(library, {{.artist = "Eric Prydz", .title = "Opus", .bpm = 126, .keyId = 22, .rating = 4},
                           {.artist = "Lane 8", .title = "Fingerprint", .bpm = 129, .keyId = 17},
                           {.artist = "Clash", .title = "Of Keys", .bpm = 128, .keyId = 1 + 3}});
  replyStatus = 503;
  auto offline = run({"suggest", "--json"});
  ASSERT_EQ(offline.exitStatus, 0) << offline.standardError;
  const auto value = json::parse(offline.standardOutput);
  EXPECT_EQ(json::member::string(value, "source"), "Serato Performance History + Mixxx Library");
  EXPECT_EQ(json::member::string(value, "notice"),
            "Detected through Serato performance history. OpenAI could not be asked (request failed with status "
            "503), so these picks come from your Mixxx library.");
  const auto& picks = json::member::array(value, "recommendations");
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0]["song"], "Opus");
  EXPECT_EQ(picks[0]["explanation"], "Same key, -2.5 BPM, rated 4/5");
  EXPECT_EQ(picks[0]["library"], json::parse(R"({"location":"/music/Opus.flac","bpm":126.0,"key":"8A","rating":4})"));
  EXPECT_EQ(picks[1]["song"], "Fingerprint");
  EXPECT_EQ(ai.received().size(), 1u);

  configure([](AppConfig& c) { c.openaiApiKey = ""; });
  auto noKey = run({"suggest"});
  ASSERT_EQ(noKey.exitStatus, 0) << noKey.standardError;
  EXPECT_THAT(noKey.standardOutput,
              HasSubstr("No OpenAI API key is set, so these picks come from your Mixxx library."));
  EXPECT_THAT(noKey.standardOutput, HasSubstr("1. Opus - Eric Prydz (126 BPM, 8A, score 95): Same key, -2.5 BPM, "
                                              "rated 4/5\n   In your library: /music/Opus.flac (126 BPM, 8A, rated "
                                              "4/5)\n"));
  EXPECT_EQ(ai.received().size(), 1u);
}

TEST_F(CommandLineTest, VersionHelpAndWrongCalls) {
  auto version = run({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_THAT(version.standardOutput, StartsWith("Tunewright "));
  auto help = run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_THAT(help.standardOutput, HasSubstr("now-playing [--json]"));
  for (std::vector<std::string> wrong : std::vector<std::vector<std::string>>{
           {"play"}, {"--jsno"}, {"now-playing", "--xml"}, {"watch", "--json"}, {"suggest", "--json", "x"}}) {
    auto result = run(wrong);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardError, help.standardOutput);
    EXPECT_EQ(result.standardOutput, "");
  }
  // No arguments start the window; without a display that is one line naming the headless commands.
  auto windowless = run({});
  EXPECT_EQ(windowless.exitStatus, 2);
  EXPECT_THAT(windowless.standardError, HasSubstr("tunewright watch"));
  EXPECT_EQ(std::count(windowless.standardError.begin(), windowless.standardError.end(), '\n'), 1);
  EXPECT_EQ(windowless.standardOutput, "");
}

/// One event line of `tunewright watch`, split.
struct EventLine {
  std::string event;
  nlohmann::json payload;
};

EventLine nextEvent(BackgroundProcess& watch) {
  const std::string line = watch.readLine(std::chrono::seconds(30));
  if (line.empty()) return {"(no line)", nullptr};
  const auto value = json::parse(line);
  return {value.at("event").get<std::string>(), value.at("payload")};
}

class WatchTest : public CommandLineTest, public ::testing::WithParamInterface<int> {};

TEST_P(WatchTest, PrintsTrackChangedSuggestionsReadyThenTrackStopped_AndEndsCleanlyOnTheSignal) {
  configure([](AppConfig& c) { c.autoSuggestTracks = true; });
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  BackgroundProcess watch("/usr/bin/env", command({"watch"}));

  auto changed = nextEvent(watch);
  ASSERT_EQ(changed.event, "tunewright:track-changed");
  EXPECT_EQ(changed.payload["song"], "Strobe");
  EXPECT_EQ(changed.payload["key"], "8A");
  auto ready = nextEvent(watch);
  ASSERT_EQ(ready.event, "tunewright:suggestions-ready");
  EXPECT_EQ(ready.payload["source"], "Serato Performance History + OpenAI");
  EXPECT_EQ(ready.payload["recommendations"].size(), 3u);

  endSeratoTrack();
  auto stopped = nextEvent(watch);
  EXPECT_EQ(stopped.event, "tunewright:track-stopped");
  EXPECT_TRUE(stopped.payload.is_null());

  ::kill(watch.pid(), GetParam());
  EXPECT_EQ(watch.readLine(std::chrono::seconds(30)), "") << "standard output closes when it ends";
  const int status = watch.stop();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, WatchTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& test) { return test.param == SIGINT ? "SIGINT" : "SIGTERM"; });

TEST_F(CommandLineTest, WatchPrintsNoSuggestionsWithAutomaticSuggestionsOff) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  BackgroundProcess watch("/usr/bin/env", command({"watch"}));
  EXPECT_EQ(nextEvent(watch).event, "tunewright:track-changed");
  playInSerato("Ghosts n Stuff", "deadmau5");
  auto next = nextEvent(watch);
  EXPECT_EQ(next.event, "tunewright:track-changed");
  EXPECT_EQ(next.payload["song"], "Ghosts n Stuff");
  EXPECT_TRUE(ai.received().empty());
}

} // namespace
} // namespace tunewright::testing
