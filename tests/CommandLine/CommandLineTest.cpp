// The real `tunewright` binary as a child process: a temporary home with a
// Serato history, a process named like Serato, the loopback AI provider.
#include "Models/Json.h"
#include "Platform/ChildProcess.h"
#include "Services/SetList/SetListStore.h"
#include "Services/Settings/ConfigStore.h"
#include "support/BackgroundProcess.h"
#include "support/LoopbackHttpServer.h"
#include "support/MixxxLibrary.h"
#include "support/NamedProcess.h"
#include "support/RecommendationReplies.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"
#include "support/WavFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <csignal>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tunewright::testing {
namespace {

using testing::ChatForm;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// Fixture in which each test runs the real binary against a home, settings folder and AI server of
// its own. The tests shape the outside world first, through the Serato database, the saved
// settings and the server's reply. They then start the binary with `run` or a `BackgroundProcess`
// and judge it by exit status, output, saved files and the requests that reached `ai`.
class CommandLineTest : public ::testing::Test {
protected:
  // Both handlers capture `this` and read `replyStatus` and `chatAnswer` when a request arrives,
  // not when they are registered. A test can therefore change either member between two runs and
  // get a different answer from the same server.
  CommandLineTest() {
    ai.handle("POST", "/v1/responses", [this](const httplib::Request&, httplib::Response& response) {
      response.status = replyStatus;
      response.set_content(openAIReply(sampleAnalysis(3)), "application/json");
    });
    ai.handle("POST", "/local/v1/chat/completions", [this](const httplib::Request&, httplib::Response& response) {
      response.status = replyStatus;
      response.set_content(chatAnswer, "application/json");
    });
    ai.start();
    // The default settings fit the default reply: three suggestions are asked for and
    // `sampleAnalysis(3)` is served, so a plain `suggest` succeeds. Tests for failures or other
    // providers change one side of this.
    configure([](AppConfig& c) {
      c.aiModel = "gpt-4o";
      c.openaiApiKey = "sk-test";
      c.recommendationCount = 3;
    });
  }

  // Each call opens a new store, edits what it loaded and saves the whole, so edits add up with
  // those of earlier calls. The folder is the one `command` passes as XDG_CONFIG_HOME, so a child
  // started afterwards reads the result.
  void configure(const std::function<void(AppConfig&)>& edit) {
    ConfigStore store(root / "config");
    AppConfig config = store.config();
    edit(config);
    store.save(config);
  }

  // The open row, with end_time -1, is the track on air. Rows still open are closed first, so
  // after each call only the new title is playing. Tempo and key are fixed at 128.5 and A minor,
  // and the tests build on them: the key is expected as 8A, and a 126 BPM track as -2.5 BPM.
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
  // Gives every row an end time, so that no row is left open and nothing counts as playing.
  // `watch` is expected to answer this with its track-stopped event.
  void endSeratoTrack() { executeSql(seratoDatabase, "UPDATE history_entry SET end_time = start_time + 1;"); }

  /// `env -i` and this test's environment, then the binary and `arguments`.
  std::vector<std::string> command(const std::vector<std::string>& arguments) const {
    // `-i` drops the environment of the test run, so a key or home folder set on the developer's
    // machine cannot change a result. The bus address names a socket under `root` that the fixture
    // does not create. `env` takes the first argument that is not an assignment as the command, so
    // the binary must come after all the variables; tests that add a variable insert it before the
    // binary.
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
  /// A shell that pipes `input` and a line feed into `/usr/bin/env command...`.
  static std::vector<std::string> withInput(const std::string& input, std::vector<std::string> command) {
    // With `sh -c`, the first argument after the script becomes `$0` and the rest become `"$@"`.
    // Input and command therefore reach the shell as separate words, and quotes or spaces in
    // either need no escaping.
    std::vector<std::string> all = {"-c", "printf '%s\\n' \"$0\" | exec /usr/bin/env \"$@\"", input};
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
  // Goes through `/usr/bin/env`, so that the variables in `command` apply to the binary. This
  // suits verbs that end by themselves; `watch` and a running `serve` go through
  // `BackgroundProcess` instead.
  ChildProcess::Result run(const std::vector<std::string>& arguments) const {
    return ChildProcess::run("/usr/bin/env", command(arguments), {.timeout = std::chrono::seconds(60)});
  }

  TempDir root;
  // Must stay declared after `root`: members are initialised in the order of declaration, and this
  // path is built from `root`. It lies below the folder that `command` passes as HOME, which is
  // how the child comes to look there.
  std::filesystem::path seratoDatabase = root / "home/Music/_Serato_/Library/master.sqlite";
  LoopbackHttpServer ai;
  // HTTP status of both AI endpoints. The body stays a valid analysis when only this changes, so a
  // failing run shows that the status alone was enough to reject the reply.
  int replyStatus = 200;
  std::string chatAnswer; ///< what the OpenAI-compatible stand-in answers
};

TEST_F(CommandLineTest, NowPlayingPrintsTheTrackWithExactlyItsEightFields) {
  // A local of the test, so the process stands for the whole test and is there during both runs.
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  auto result = run({"now-playing", "--json"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput.back(), '\n');
  const auto track = json::parse(result.standardOutput);
  // Whole objects are compared, so a missing field fails as surely as an extra one, while their
  // order does not matter. The key is still "A minor" here, as Serato wrote it; `suggest` is the
  // verb that reports it as 8A.
  EXPECT_EQ(track, json::parse(R"({"title":"Strobe","artist":"deadmau5","album":"Random Album","genre":"Techno",
      "bpm":128.5,"key":"A minor","source":"Serato DJ Pro","detection":"Serato performance history"})"));

  auto plain = run({"now-playing"});
  ASSERT_EQ(plain.exitStatus, 0);
  EXPECT_THAT(plain.standardOutput, HasSubstr("Title: Strobe\nArtist: deadmau5\n"));
}

TEST_F(CommandLineTest, TerminalEscapesInTrackDataNeverReachPlainOutput) {
  NamedProcess serato("Serato DJ Pro");
  // Holds two terminal sequences: ESC ] 0 ; up to the BEL sets the window title, and ESC [ 2 J
  // clears the screen. The artist below carries U+009B, the single character that means the same
  // as ESC [, in its two UTF-8 bytes C2 9B.
  const std::string title = "Strobe\x1B]0;owned\x07\x1B[2J";
  playInSerato(title, "dead\xC2\x9Bmau5");
  for (const char* verb : {"now-playing", "suggest"}) {
    auto plain = run({verb});
    ASSERT_EQ(plain.exitStatus, 0) << verb << plain.standardError;
    EXPECT_EQ(plain.standardOutput.find('\x1B'), std::string::npos) << verb;
    EXPECT_EQ(plain.standardOutput.find("\xC2\x9B"), std::string::npos) << verb;
    // EF BF BD is U+FFFD, the replacement character, in UTF-8. Only the control character is
    // replaced and the text after it stays, so "]0;owned" is still there, now as harmless letters.
    EXPECT_THAT(plain.standardOutput, HasSubstr("Strobe\xEF\xBF\xBD]0;owned")) << verb;
  }
  auto asJson = run({"now-playing", "--json"});
  ASSERT_EQ(asJson.exitStatus, 0);
  // JSON has to escape control characters below U+0020, so no raw ESC is printed. Parsing turns
  // the escape back, which is why the title below equals the original in full: the JSON form loses
  // nothing, unlike the plain one.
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
  // The same message goes to both streams with `--json`: as an object for the program that reads
  // standard output, and as a line for a person on standard error. The exact comparison also rules
  // out any further line there.
  EXPECT_EQ(result.standardError, "tunewright: " + message + "\n");

  auto plain = run({"now-playing"});
  EXPECT_EQ(plain.exitStatus, 1);
  // Without `--json`, standard output stays empty on failure, so a script that captures it cannot
  // take the error for a track.
  EXPECT_EQ(plain.standardOutput, "");
}

TEST_F(CommandLineTest, SuggestJsonPrintsAValidVisionResult) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  auto result = run({"suggest", "--json"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  const auto value = json::parse(result.standardOutput);
  // Goes through the project's own decoders rather than comparing text, so the printed result has
  // to be one that they accept. The recommendations below are held to the same by
  // `decodeRecommendation`, where an exception counts as the failure.
  const TrackMetadata current = json::decodeTrackMetadata(json::member::object(value, "currentTrack"));
  EXPECT_EQ(current.song, "Strobe");
  EXPECT_EQ(current.key, "8A");
  EXPECT_EQ(current.other, "Verified by Serato performance history");
  EXPECT_EQ(json::member::array(value, "recommendations").size(), 3u);
  for (const auto& item : value["recommendations"]) EXPECT_NO_THROW(json::decodeRecommendation(item));
  EXPECT_EQ(json::member::string(value, "source"), "Serato Performance History + OpenAI");
  // The analyser beside the binary runs, but this session's environment has no sound server to record.
  EXPECT_EQ(json::member::string(value, "notice"),
            "Detected through Serato performance history; tunewright-analyzer audio analysis was unavailable for this "
            "sample.");

  // Has to come before the plain run below, which sends a second request. It is an ASSERT because
  // the next line takes element 0, which an empty list does not have.
  ASSERT_EQ(ai.received().size(), 1u);
  EXPECT_EQ(ai.received()[0].header("Authorization"), "Bearer sk-test");

  auto plain = run({"suggest"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
  EXPECT_THAT(plain.standardOutput, HasSubstr("1. Artist 1 - Next 1"));
}

TEST_F(CommandLineTest, SuggestFailuresAreTheMessageAndExitStatusOne) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  replyStatus = 500;
  auto rejected = run({"suggest", "--json"});
  EXPECT_EQ(rejected.exitStatus, 1);
  // Compared as a whole object, so a failure prints nothing beside the error: no half result with
  // the current track, for example.
  EXPECT_EQ(json::parse(rejected.standardOutput), json::Value({{"error", "request failed with status 500"}}));
  EXPECT_EQ(rejected.standardError, "tunewright: request failed with status 500\n");

  // The child's environment holds no OPENAI_API_KEY either, as `command` starts it with `env -i`.
  // With the saved key emptied, there is none left to find.
  configure([](AppConfig& c) { c.openaiApiKey = ""; });
  auto noKey = run({"suggest"});
  EXPECT_EQ(noKey.exitStatus, 1);
  EXPECT_EQ(noKey.standardError, "tunewright: OpenAI API key is required for recommendations: set it with "
                                 "'tunewright config set openaiApiKey' or in OPENAI_API_KEY\n");
  EXPECT_EQ(noKey.standardOutput, "");
  // Still the one request from the rejected run: without a key the command fails before it asks
  // the server.
  EXPECT_EQ(ai.received().size(), 1u);
}

TEST_F(CommandLineTest, SuggestAnswersFromTheMixxxLibraryWhenTheAICannotBeAsked) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5"); // 128.5 BPM, A minor
  const auto library = root / "home/.mixxx/mixxxdb.sqlite";
  createMixxxLibrary(library);
  // Key number 22 comes back as 8A, the key that is playing. "Clash" is the nearest in tempo, 0.5
  // BPM away, and must still be missing from the picks, so a near tempo does not make up for its
  // key.
  addMixxxTracks(library, {{.artist = "Eric Prydz", .title = "Opus", .bpm = 126, .keyId = 22, .rating = 4},
                           {.artist = "Lane 8", .title = "Fingerprint", .bpm = 129, .keyId = 17},
                           {.artist = "Clash", .title = "Of Keys", .bpm = 128, .keyId = 1 + 3}});
  // With a library to fall back on, a refused request no longer fails the command. It exits 0, and
  // the notice gives the reason that was the error message in the test above.
  replyStatus = 503;
  auto offline = run({"suggest", "--json"});
  ASSERT_EQ(offline.exitStatus, 0) << offline.standardError;
  const auto value = json::parse(offline.standardOutput);
  EXPECT_EQ(json::member::string(value, "source"), "Serato Performance History + Mixxx Library");
  EXPECT_EQ(json::member::string(value, "notice"),
            "Detected through Serato performance history; tunewright-analyzer audio analysis was unavailable for this "
            "sample. OpenAI could not be asked (request failed with status 503), so these picks come from your Mixxx "
            "library.");
  const auto& picks = json::member::array(value, "recommendations");
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0]["song"], "Opus");
  // The difference is counted from the track on air: 126 - 128.5 = -2.5.
  EXPECT_EQ(picks[0]["explanation"], "Same key, -2.5 BPM, rated 4/5");
  EXPECT_EQ(picks[0]["library"], json::parse(R"({"location":"/music/Opus.flac","bpm":126.0,"key":"8A","rating":4})"));
  EXPECT_EQ(picks[1]["song"], "Fingerprint");
  // One request for the whole run: the 503 leads straight to the library, without a second try.
  EXPECT_EQ(ai.received().size(), 1u);

  configure([](AppConfig& c) { c.openaiApiKey = ""; });
  auto noKey = run({"suggest"});
  ASSERT_EQ(noKey.exitStatus, 0) << noKey.standardError;
  EXPECT_THAT(noKey.standardOutput,
              HasSubstr("No OpenAI API key is set, so these picks come from your Mixxx library."));
  EXPECT_THAT(noKey.standardOutput, HasSubstr("1. Eric Prydz - Opus (126 BPM, 8A, score 95): Same key, -2.5 BPM, "
                                              "rated 4/5\n   In your library: /music/Opus.flac (126 BPM, 8A, rated "
                                              "4/5)\n"));
  // The count has not moved since the offline run, so a run without a key goes to the library
  // without contacting the server.
  EXPECT_EQ(ai.received().size(), 1u);

  // Ten minutes ago Opus was on air, says the set list the window keeps: it is left out now.
  {
    // The child is given no XDG_DATA_HOME, so its data folder is the one below HOME, and this path
    // must match it. The braces close the store before the next run opens the same file.
    SetListStore setList(root / "home/.local/share/Tunewright/setlist.sqlite");
    NowPlayingTrack opus;
    opus.title = "Opus";
    opus.artist = "Eric Prydz";
    const auto tenMinutesAgo = std::chrono::system_clock::now() - std::chrono::minutes(10);
    // `record` takes the time as whole seconds since the epoch, hence the cast from the clock's
    // finer unit.
    setList.record(opus, std::chrono::duration_cast<std::chrono::seconds>(tenMinutesAgo.time_since_epoch()).count());
  }
  auto afterOpus = run({"suggest", "--json"});
  ASSERT_EQ(afterOpus.exitStatus, 0) << afterOpus.standardError;
  // Held by value on purpose: the parsed document is a temporary that is gone after this
  // statement, and a reference into it would dangle. Further up, `picks` may be a reference
  // because `value` outlives it.
  const auto left = json::member::array(json::parse(afterOpus.standardOutput), "recommendations");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["song"], "Fingerprint");
}

// A server on this computer that speaks Chat Completions, set up with `config
// set` as a user would, answers without any key: as Ollama (a tool call), as
// llama.cpp's server without tools (JSON in the text, one short), as OpenRouter
// out of credits (an error body).
TEST_F(CommandLineTest, SuggestAsksAnOpenAICompatibleServerWithoutAKey) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  configure([](AppConfig& c) { c.openaiApiKey = ""; });
  // Set through the binary itself rather than with `configure`, so the parsing of each value and
  // the saving are covered along with their use by `suggest`.
  for (const std::vector<std::string>& set :
       std::vector<std::vector<std::string>>{{"aiProvider", "compatible"},
                                             {"compatibleBaseUrl", ai.url("/local/v1")},
                                             {"aiModel", "llama3.2:3b"},
                                             {"compatibleTimeoutSeconds", "30"}}) {
    auto result = run({"config", "set", set[0], set[1]});
    ASSERT_EQ(result.exitStatus, 0) << set[0] << ": " << result.standardError;
  }
  // An unknown provider is a wrong call, so the status is 2. The `get` after it shows that the
  // refused value did not replace the one saved before.
  EXPECT_EQ(run({"config", "set", "aiProvider", "ollama"}).exitStatus, 2);
  EXPECT_EQ(run({"config", "get", "aiProvider"}).standardOutput, "compatible\n");
  EXPECT_EQ(run({"config", "get", "compatibleApiKey"}).standardOutput, "not set\n");

  chatAnswer = chatReply(sampleAnalysis(3), ChatForm::toolCall);
  auto ollama = run({"suggest", "--json"});
  ASSERT_EQ(ollama.exitStatus, 0) << ollama.standardError;
  auto value = json::parse(ollama.standardOutput);
  EXPECT_EQ(json::member::array(value, "recommendations").size(), 3u);
  EXPECT_EQ(json::member::string(value, "source"), "Serato Performance History + OpenAI-compatible");

  // Two suggestions where three were asked for are accepted, not treated as an error. The
  // shortfall only shows in the notice, with both numbers.
  chatAnswer = chatReply(sampleAnalysis(2), ChatForm::fencedContent);
  auto llamaCpp = run({"suggest", "--json"});
  ASSERT_EQ(llamaCpp.exitStatus, 0) << llamaCpp.standardError;
  value = json::parse(llamaCpp.standardOutput);
  EXPECT_EQ(json::member::array(value, "recommendations").size(), 2u);
  EXPECT_THAT(json::member::string(value, "notice"),
              HasSubstr(" The model returned 2 of the 3 suggestions asked for."));

  // Here the error body has a message, and it is added after the status. The OpenAI test above
  // serves no such body with its 500 and gets the status alone.
  replyStatus = 402;
  chatAnswer = R"({"error":{"code":402,"message":"Insufficient credits"}})";
  auto openRouter = run({"suggest", "--json"});
  EXPECT_EQ(openRouter.exitStatus, 1);
  EXPECT_EQ(json::parse(openRouter.standardOutput),
            json::Value({{"error", "request failed with status 402: Insufficient credits"}}));

  const auto received = ai.received();
  // Three requests for three `suggest` runs, the refused one included; the `config` calls in
  // between sent none.
  ASSERT_EQ(received.size(), 3u);
  for (const auto& request : received) {
    // The header has to be absent altogether. A "Bearer" with nothing behind it would count as 1
    // here and fail.
    EXPECT_EQ(request.headerCount("Authorization"), 0u);
    EXPECT_EQ(json::parse(request.body)["model"], "llama3.2:3b");
  }
}

// Mixxx from Flathub keeps its library in its sandbox's home: found there too.
TEST_F(CommandLineTest, SuggestFindsTheLibraryOfMixxxFromFlathub) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5"); // 128.5 BPM, A minor
  // No library is created at the usual `.mixxx` place in this home, so the pick below can only
  // have come from this path.
  const auto library = root / "home/.var/app/org.mixxx.Mixxx/.mixxx/mixxxdb.sqlite";
  createMixxxLibrary(library);
  addMixxxTracks(library, {{.artist = "Eric Prydz", .title = "Opus", .bpm = 126, .keyId = 22, .rating = 4}});
  configure([](AppConfig& c) { c.openaiApiKey = ""; });
  auto noKey = run({"suggest"});
  ASSERT_EQ(noKey.exitStatus, 0) << noKey.standardError;
  EXPECT_THAT(noKey.standardOutput, HasSubstr("so these picks come from your Mixxx library."));
  EXPECT_THAT(noKey.standardOutput, HasSubstr("1. Eric Prydz - Opus (126 BPM, 8A"));
}

TEST_F(CommandLineTest, VersionAndHelpInEveryFormExitZero) {
  for (const char* form : {"--version", "-v", "version"}) {
    auto version = run({form});
    EXPECT_EQ(version.exitStatus, 0) << form;
    // The build date as ISO 8601 writes it.
    EXPECT_THAT(version.standardOutput, MatchesRegex("Tunewright [0-9.]+ \\([0-9]{4}-[0-9]{2}-[0-9]{2}\\)\n")) << form;
  }
  // Kept as the reference for the table below: `-h` and `help` must print output that begins with
  // this entire text.
  const std::string usage = run({"--help"}).standardOutput;
  // One column for the summaries: a call too long for it has its summary on the next line, at the column.
  constexpr size_t column = 32;
  // 10 is the length of "Commands:" with its line feed, so reading starts at the first command.
  // The loop ends at the blank line that closes the list.
  std::istringstream lines(usage.substr(usage.find("Commands:\n") + 10));
  std::string line;
  bool summaryDue = false; // the line before was a call without its summary
  while (std::getline(lines, line) && !line.empty()) {
    const bool continued = line.starts_with(std::string(column, ' '));
    // A line may be a continuation exactly when the line before lacked its summary. This catches
    // both a summary that never follows and an indented line that belongs to nothing.
    EXPECT_EQ(continued, summaryDue) << line;
    // A summary at the column means a space at index 31 and a letter at index 32. The call `config
    // get [KEY] | set KEY [VALUE] | keys`, indented by two, has an "A" at index 31, so its summary
    // is due on the next line, after 32 spaces.
    const bool summaryAtColumn = line.size() > column && line[column - 1] == ' ' && line[column] != ' ';
    EXPECT_TRUE(summaryAtColumn || !continued) << line;
    summaryDue = !continued && !summaryAtColumn;
  }
  // The list may not end on a long call whose summary is still owed.
  EXPECT_FALSE(summaryDue);
  EXPECT_THAT(usage, HasSubstr("now-playing [--json]"));
  EXPECT_THAT(usage, HasSubstr("config get [KEY] | set KEY [VALUE] | keys"));
  struct Case {
    std::vector<std::string> arguments;
    std::string startsWith;
  };
  // Help wins wherever it stands: after a verb, and also after an option that is valid by itself,
  // as in the last case. It is an answer rather than a complaint, so standard error stays empty.
  for (const Case& c : std::vector<Case>{{{"-h"}, usage},
                                         {{"help"}, usage},
                                         {{"help", "suggest"}, "Usage: tunewright suggest [--json]\n"},
                                         {{"suggest", "--help"}, "Usage: tunewright suggest [--json]\n"},
                                         {{"watch", "-h"}, "Usage: tunewright watch\n"},
                                         {{"config", "--help"}, "Usage: tunewright config "},
                                         {{"now-playing", "--json", "-h"}, "Usage: tunewright now-playing"}}) {
    auto result = run(c.arguments);
    EXPECT_EQ(result.exitStatus, 0) << c.arguments[0];
    EXPECT_THAT(result.standardOutput, StartsWith(c.startsWith)) << c.arguments[0];
    EXPECT_EQ(result.standardError, "");
  }
}

TEST_F(CommandLineTest, AWrongCallNamesTheWrongArgumentAndExitsTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string firstLine;
  };
  // Status 2 stands for a call that is wrong in itself, as against 1 for a right call that fails.
  // An unknown option is reported with its verb when there is one. The two dates differ in kind:
  // 2027-13-45 has no such month, while 2027-02-29 looks right but 2027 is no leap year, so the
  // calendar has to be consulted.
  for (const Case& c : std::vector<Case>{
           {{"now-playing", "--jsn"}, "tunewright: unknown option --jsn for now-playing"},
           {{"--jsno"}, "tunewright: unknown option --jsno"},
           {{"play"}, "tunewright: unknown command play"},
           {{"help", "play"}, "tunewright: unknown command play"},
           {{"watch", "--json"}, "tunewright: unknown option --json for watch"},
           {{"suggest", "--json", "x"}, "tunewright: suggest takes no arguments, not x"},
           {{"--version", "x"}, "tunewright: --version takes no arguments, not x"},
           {{"version", "x"}, "tunewright: version takes no arguments, not x"},
           {{"setlist", "--date", "2027-13-45"},
            "tunewright: the date must be a day of the calendar written YYYY-MM-DD, not 2027-13-45"},
           {{"setlist", "--date", "2027-02-29"},
            "tunewright: the date must be a day of the calendar written YYYY-MM-DD, not 2027-02-29"},
           {{"setlist", "--format", "xml"},
            "tunewright: unknown set list format xml: use text, csv, m3u, json or html"},
           {{"config"}, "tunewright: config needs more arguments"},
           {{"config", "gte", "theme"}, "tunewright: unknown action gte for config (get, set or keys)"},
           {{"config", "get", "colour"}, "tunewright: unknown setting colour ('tunewright config get' lists them)"},
       }) {
    auto result = run(c.arguments);
    EXPECT_EQ(result.exitStatus, 2) << c.firstLine;
    EXPECT_THAT(result.standardError, StartsWith(c.firstLine + "\n"));
    // The hint must start a line of its own, and the next check makes it the last one. What stands
    // between the first line and the hint is left open.
    EXPECT_THAT(result.standardError, HasSubstr("\nTry 'tunewright "));
    EXPECT_THAT(result.standardError, EndsWith("--help'.\n"));
    EXPECT_EQ(result.standardOutput, "");
  }
  // No arguments start the window; without a display that is one line naming every command, none needs one.
  auto windowless = run({});
  EXPECT_EQ(windowless.exitStatus, 2);
  EXPECT_THAT(windowless.standardError, StartsWith("tunewright: "));
  std::istringstream usage(run({"--help"}).standardOutput);
  std::string line;
  while (std::getline(usage, line) && line != "Commands:") continue;
  while (std::getline(usage, line) && !line.empty()) {
    // Takes the word after the two-space indent, up to a space or comma. In "  now-playing
    // [--json]" the next space is at index 13, so 13 - 2 = 11 characters are taken: "now-playing".
    const std::string name = line.substr(2, line.find_first_of(" ,", 2) - 2);
    // A third space marks a continued summary, which names no command. The list is read from the
    // help text, so a command added there is demanded here without a change to this test.
    if (line.starts_with("  ") && line[2] != ' ' && name != "help" && name != "version") {
      EXPECT_THAT(windowless.standardError, HasSubstr(" " + name)) << "the no-display line lacks " << name;
    }
  }
  EXPECT_EQ(std::count(windowless.standardError.begin(), windowless.standardError.end(), '\n'), 1);
  EXPECT_EQ(windowless.standardOutput, "");
}

TEST_F(CommandLineTest, ConfigSetSavesWhatTheAppReadsAndGetPrintsIt) {
  // The three switches and numbers are given the way a user might type them, "on" and "yes" among
  // them, to show that more than one spelling is understood. Each success is silent.
  for (const std::vector<std::string>& set :
       std::vector<std::vector<std::string>>{{"theme", "orange"},
                                             {"recommendationCount", "5"},
                                             {"bpmTolerance", "6.5"},
                                             {"autoSuggestTracks", "on"},
                                             {"window.x", "-20"},
                                             {"aiModel", "gpt-4.1-mini"},
                                             {"notifications.suggestionsReady", "yes"}}) {
    auto result = run({"config", "set", set[0], set[1]});
    EXPECT_EQ(result.exitStatus, 0) << set[0] << ": " << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
  }
  // A new store reads the file that the children wrote, so this checks what was really saved and
  // in the form that the application loads.
  const AppConfig saved = ConfigStore(root / "config").config();
  EXPECT_EQ(saved.theme, "orange");
  // Nothing above set this: choosing a theme sets it too.
  EXPECT_TRUE(saved.themeChosen);
  EXPECT_EQ(saved.recommendationCount, 5);
  EXPECT_EQ(saved.bpmTolerance, 6.5);
  EXPECT_TRUE(saved.autoSuggestTracks);
  EXPECT_EQ(saved.window.x, -20);
  EXPECT_EQ(saved.aiModel, "gpt-4.1-mini");
  // The whole struct is compared, so that setting one nested switch is shown to leave the one
  // beside it alone.
  EXPECT_EQ(saved.notifications, (NotificationSettings{.trackChanged = false, .suggestionsReady = true}));
  EXPECT_EQ(saved.openaiApiKey, "sk-test") << "the other settings stay";

  // A single setting is printed bare, ready for a script, while the full list below quotes text:
  // orange here, "orange" there.
  EXPECT_EQ(run({"config", "get", "theme"}).standardOutput, "orange\n");
  EXPECT_EQ(run({"config", "get", "window.x"}).standardOutput, "-20\n");
  auto all = run({"config", "get"});
  EXPECT_EQ(all.exitStatus, 0);
  // A theme set by hand is picked: the window no longer follows the desktop's.
  EXPECT_THAT(all.standardOutput, HasSubstr("theme \"orange\"\nthemeChosen true\nwindow.x -20\n"));
  EXPECT_THAT(all.standardOutput, HasSubstr("openaiApiKey set\n"));
  EXPECT_THAT(all.standardOutput, HasSubstr("tinkerApiKey not set\n"));
  EXPECT_EQ(all.standardOutput.find("sk-test"), std::string::npos) << "keys are never printed";
  EXPECT_EQ(run({"config", "get", "openaiApiKey"}).standardOutput, "set\n");

  auto keys = run({"config", "keys"});
  EXPECT_EQ(keys.exitStatus, 0);
  EXPECT_THAT(keys.standardOutput, StartsWith("tinkerApiKey\nopenaiApiKey\naiModel\n"));
  EXPECT_THAT(keys.standardOutput, HasSubstr("\nwindow.width\n"));
  EXPECT_THAT(keys.standardOutput, HasSubstr("\nnotifications.trackChanged\nnotifications.suggestionsReady\n"));
  EXPECT_THAT(keys.standardOutput, HasSubstr("\ntheme\nthemeChosen\n"));
  // `config set version` is refused in a later test, so the name is not offered here. The search
  // covers the whole output, so no other listed name may contain the word either.
  EXPECT_THAT(keys.standardOutput, Not(HasSubstr("version")));
}

// Not a line of the settings file: the verb reads and writes the autostart entry.
TEST_F(CommandLineTest, ConfigStartWithDesktopIsTheAutostartEntry) {
  const std::filesystem::path entry = root / "config/autostart/app.tunewright.Tunewright.desktop";
  // The settings file's bytes, compared again after the switch is turned on. The switch lives in
  // the desktop entry alone, and a copy in the settings could come to disagree with it.
  const std::string before = readFile(root / "config/Tunewright/config.json");
  EXPECT_THAT(run({"config", "keys"}).standardOutput, HasSubstr("\nstartWithDesktop\n"));
  EXPECT_EQ(run({"config", "get", "startWithDesktop"}).standardOutput, "false\n");

  auto on = run({"config", "set", "startWithDesktop", "on"});
  ASSERT_EQ(on.exitStatus, 0) << on.standardError;
  EXPECT_THAT(readFile(entry), HasSubstr("\nExec=" + std::string(TUNEWRIGHT_EXECUTABLE) + "\n"));
  EXPECT_EQ(run({"config", "get", "startWithDesktop"}).standardOutput, "true\n");
  EXPECT_THAT(run({"config", "get"}).standardOutput, HasSubstr("\nstartWithDesktop true\n"));
  EXPECT_EQ(readFile(root / "config/Tunewright/config.json"), before);

  EXPECT_EQ(run({"config", "set", "startWithDesktop", "maybe"}).exitStatus, 2);
  ASSERT_EQ(run({"config", "set", "startWithDesktop", "off"}).exitStatus, 0);
  // Turning it off deletes the entry instead of leaving a disabled one behind.
  EXPECT_FALSE(std::filesystem::exists(entry));

  // This entry does start `tunewright`, but Tunewright did not write it, so `off` must refuse and
  // leave the file. The call itself is correct, which is why the status is 1 and not 2.
  writeFile(entry, "[Desktop Entry]\nType=Application\nExec=tunewright\n");
  auto refused = run({"config", "set", "startWithDesktop", "off"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_THAT(refused.standardError, HasSubstr("was not written by Tunewright"));
  EXPECT_TRUE(std::filesystem::exists(entry));
  // Another program's entry at Tunewright's name is not Tunewright starting with the desktop.
  writeFile(entry, "[Desktop Entry]\nType=Application\nExec=/usr/bin/something-else\n");
  // The value stays a plain "false" on standard output, so scripts can read it, and the
  // explanation goes to standard error.
  auto shown = run({"config", "get", "startWithDesktop"});
  EXPECT_EQ(shown.standardOutput, "false\n");
  EXPECT_THAT(shown.standardError, HasSubstr("is another program's"));
  auto notOurs = run({"config", "set", "startWithDesktop", "on"});
  EXPECT_EQ(notOurs.exitStatus, 1);
  EXPECT_THAT(notOurs.standardError, HasSubstr("was not written by Tunewright"));
  // The refused `on` must not have touched a byte of the other program's entry.
  EXPECT_EQ(readFile(entry), "[Desktop Entry]\nType=Application\nExec=/usr/bin/something-else\n");
}

TEST_F(CommandLineTest, ConfigSetRefusesWhatTheSettingsWouldNotKeep) {
  const std::string before = readFile(root / "config/Tunewright/config.json");
  struct Case {
    std::vector<std::string> arguments;
    std::string firstLine;
  };
  // A value of the right type but outside the allowed set is told what the setting takes; one of
  // the wrong type is told the type. "nan" needs care of its own, since common number parsers
  // accept it and every comparison with it is false. The invalid byte in the model name is shown
  // as U+FFFD, while the key's value is not repeated at all. Overlong values are answered with
  // both the limit and the length given.
  for (const Case& c : std::vector<Case>{
           {{"recommendationCount", "4"}, "tunewright: recommendationCount cannot be '4': it takes 3, 5, 7 or 10"},
           {{"recommendationCount", "five"}, "tunewright: recommendationCount takes a whole number, not 'five'"},
           {{"bpmTolerance", "31"}, "tunewright: bpmTolerance cannot be '31': it takes a number from 1 to 30"},
           {{"bpmTolerance", "nan"}, "tunewright: bpmTolerance takes a number, not 'nan'"},
           {{"theme", "Dark"},
            "tunewright: theme cannot be 'Dark': it takes light, dark, red-light, red, orange-light or orange"},
           {{"window.height", "300"}, "tunewright: window.height cannot be '300': it takes 495 or more"},
           {{"listenInput", "USB mixer"},
            "tunewright: listenInput cannot be 'USB mixer': it takes the name of a sound source (see pactl list "
            "short sources), or nothing for the default output's monitor"},
           {{"autoSuggestTracks", "maybe"},
            "tunewright: autoSuggestTracks takes on or off (or true or false, yes or no, 1 or 0), not 'maybe'"},
           {{"startWithDesktop", "maybe"},
            "tunewright: startWithDesktop takes on or off (or true or false, yes or no, 1 or 0), not 'maybe'"},
           // The settings file is JSON: only UTF-8 text, and a key's bytes are never shown.
           {{"openaiApiKey", "sk-\xff\xfe"}, "tunewright: openaiApiKey takes UTF-8 text, not that value"},
           {{"aiModel", "gpt-\xff"}, "tunewright: aiModel takes UTF-8 text, not 'gpt-\xEF\xBF\xBD'"},
           {{"version", "9"}, "tunewright: version is kept by Tunewright itself"},
           {{"window", "1"}, "tunewright: unknown setting window ('tunewright config get' lists them)"},
           {{"stream.textTemplate", std::string(100'000, 'x')},
            "tunewright: stream.textTemplate takes at most 4096 bytes, not 100000"},
           {{"aiModel", std::string(5000, 'm')}, "tunewright: aiModel takes at most 512 bytes, not 5000"},
           {{"stream.textFilePath", "now-playing.txt"},
            "tunewright: stream.textFilePath needs an absolute path (one that starts with /), not "
            "'now-playing.txt'; leave it empty for the default"},
           {{"stream.textFilePath", (root / "config/Tunewright/config.json").string()},
            "tunewright: stream.textFilePath cannot be in the settings folder (" +
                (root / "config/Tunewright").string() + ")"},
           {{"listenFolders", root.path().string() + ":" + (root / "Gone").string()},
            "tunewright: listenFolders cannot be '" + root.path().string() + ":" + (root / "Gone").string() +
                "': no such folder: " + (root / "Gone").string()},
           {{"listenFolders", "Music"},
            "tunewright: listenFolders cannot be 'Music': listen folders need a full path, starting with /: Music"},
       }) {
    std::vector<std::string> arguments = {"config", "set"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    auto result = run(arguments);
    EXPECT_EQ(result.exitStatus, 2) << c.firstLine;
    EXPECT_THAT(result.standardError, StartsWith(c.firstLine + "\n"));
  }
  // Checked once after all the cases, so no refused value, nor any side effect of refusing it, may
  // have changed the file.
  EXPECT_EQ(readFile(root / "config/Tunewright/config.json"), before);
}

TEST_F(CommandLineTest, ASettingSetWhileTheWindowIsOpenOutlivesTheWindowsNextSave) {
  // Stands in for the open window: it is created before the two `config set` calls, so its first
  // load cannot contain their values.
  ConfigStore window(root / "config");
  ASSERT_EQ(run({"config", "set", "aiModel", "gpt-4o-mini"}).exitStatus, 0);
  auto key = ChildProcess::run("/bin/sh", withInput("tk-while-open", command({"config", "set", "tinkerApiKey"})),
                               {.timeout = std::chrono::seconds(60)});
  ASSERT_EQ(key.exitStatus, 0) << key.standardError;

  // The save below passes a whole configuration although only two fields were edited. It has to
  // write those two without putting older values back over the model and key that were set from
  // outside.
  AppConfig edited = window.config();
  edited.theme = "dark";
  edited.recommendationCount = 5;
  window.save(edited);
  // Reads the raw file instead of asking `window`, whose own memory could hide that something was
  // lost on disk.
  const nlohmann::json file = json::parse(readFile(root / "config/Tunewright/config.json"));
  EXPECT_EQ(file["aiModel"], "gpt-4o-mini");
  EXPECT_EQ(file["tinkerApiKey"], "tk-while-open");
  EXPECT_EQ(file["theme"], "dark");
  EXPECT_EQ(file["recommendationCount"], 5);
  // After saving, the window's own view has the outside value as well, so its next save does not
  // start from the old one.
  EXPECT_EQ(window.config().aiModel, "gpt-4o-mini");
  EXPECT_EQ(run({"config", "get", "aiModel"}).standardOutput, "gpt-4o-mini\n");
}

TEST_F(CommandLineTest, AKeyFromStandardInputIsTheOneSuggestSends) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  // The two ways to ask for standard input: leaving the value out, and giving "-".
  for (const std::string value : {"", "-"}) {
    std::vector<std::string> arguments = {"config", "set", "openaiApiKey"};
    if (!value.empty()) arguments.push_back(value);
    // The suffix makes the keys differ, "sk-from-stdin" and then "sk-from-stdin-". The second
    // round therefore cannot pass on the key that the first one left saved.
    const std::string key = "sk-from-stdin" + value;
    // The key goes through a pipe, never through the command line.
    auto set = ChildProcess::run("/bin/sh", withInput(key, command(arguments)), {.timeout = std::chrono::seconds(60)});
    ASSERT_EQ(set.exitStatus, 0) << set.standardError;
    EXPECT_EQ(set.standardOutput + set.standardError, "");
    // `withInput` adds a line feed after the key, and the saved key has to be without it. A line
    // feed kept here would also end up in the Authorization header.
    EXPECT_EQ(ConfigStore(root / "config").config().openaiApiKey, key);

    ASSERT_EQ(run({"suggest", "--json"}).exitStatus, 0);
    EXPECT_EQ(ai.received().back().header("Authorization"), "Bearer " + key);
  }
  // Started without the pipe, so no value arrives. This is a failure with status 1, since leaving
  // the value out is a correct call.
  auto nothing = ChildProcess::run("/usr/bin/env", command({"config", "set", "openaiApiKey"}));
  EXPECT_EQ(nothing.exitStatus, 1);
  EXPECT_EQ(nothing.standardError, "tunewright: no value for openaiApiKey on standard input\n");
}

/// One event line of `tunewright watch`, split.
struct EventLine {
  std::string event;
  nlohmann::json payload;
};

// Waits up to 30 seconds for one line. An empty line means that none came; it is returned as the
// event "(no line)", so the caller's comparison fails with readable text instead of a parse error.
// The calls must follow the order of the events, as each consumes a line.
EventLine nextEvent(BackgroundProcess& watch) {
  const std::string line = watch.readLine(std::chrono::seconds(30));
  if (line.empty()) return {"(no line)", nullptr};
  const auto value = json::parse(line);
  return {value.at("event").get<std::string>(), value.at("payload")};
}

// The parameter is the number of the signal that ends the command.
class WatchTest : public CommandLineTest, public ::testing::WithParamInterface<int> {};

TEST_P(WatchTest, PrintsTrackChangedSuggestionsReadyThenTrackStopped_AndEndsCleanlyOnTheSignal) {
  // Saved before `watch` starts, because the fixture leaves automatic suggestions at their
  // default, and the second event expected here depends on them.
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

  // Done only after the suggestions have been read, so that the stop cannot overtake them and the
  // order of the three events is fixed.
  endSeratoTrack();
  auto stopped = nextEvent(watch);
  EXPECT_EQ(stopped.event, "tunewright:track-stopped");
  EXPECT_TRUE(stopped.payload.is_null());

  ::kill(watch.pid(), GetParam());
  EXPECT_EQ(watch.readLine(std::chrono::seconds(30)), "") << "standard output closes when it ends";
  const int status = watch.stop();
  // Tells a handled signal from a fatal one: under the default action the process would count as
  // killed by the signal, not as exited. A signal is the normal way to end `watch`, so the status
  // is 0.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Names the instances after their signals, so a failing run shows SIGINT or SIGTERM instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Signals, WatchTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& test) { return test.param == SIGINT ? "SIGINT" : "SIGTERM"; });

/// Whether the process is gone: no longer in the process table, or ended and
/// waiting only to be reaped. Asked again for a while, as its end takes a moment.
bool endsSoon(pid_t pid) {
  // 100 tries at 50 ms apart make about 5 seconds before the process counts as still running.
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The stat line reads like "1234 (name) Z 1 ...". The name may itself contain spaces or
    // brackets, so the state is looked for after the last closing bracket, not by counting words.
    // Z is a process that has ended but has not been reaped.
    const auto close = line.rfind(')');
    if (close != std::string::npos && line.compare(close + 1, 3, " Z ") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// As above, the parameter is the signal sent, and here the expected exit status is derived from
// it.
class AnalyzeStopTest : public CommandLineTest, public ::testing::WithParamInterface<int> {};

// The analyser stand-in and its own child ignore SIGTERM, as a busy tool may:
// the command still ends at once, and neither outlives it.
TEST_P(AnalyzeStopTest, TheSignalEndsTheCommandAndItsChildrenWhileTheAnalyserRuns) {
  const auto music = root / "set.wav";
  writeFile(music, wav::file(wav::danceLoop(6, 124)));
  const auto pids = root / "analyser.pids";
  const auto analyser = root / "extractor";
  // The trap comes before `sleep` is started, because an ignored signal stays ignored in a child,
  // which makes both immune to SIGTERM. The two process ids go into a ".part" file that is then
  // renamed, so the test never finds the final name with only half its content. `wait` keeps the
  // shell running beside its child.
  writeFile(analyser, "#!/bin/sh\ntrap '' TERM\nsleep 30 &\necho $$ $! > '" + pids.string() + ".part'\nmv '" +
                          pids.string() + ".part' '" + pids.string() + "'\nwait\n");
  std::filesystem::permissions(analyser, std::filesystem::perms::owner_all);
  std::vector<std::string> arguments = command({"analyze", music.string()});
  // Placed directly before the binary, where `env` still reads assignments. After it, the text
  // would become an argument of `tunewright`.
  arguments.insert(std::find(arguments.begin(), arguments.end(), TUNEWRIGHT_EXECUTABLE),
                   "ESSENTIA_EXTRACTOR=" + analyser.string());
  BackgroundProcess analyze("/usr/bin/env", arguments);

  // Waits up to 600 x 50 ms = 30 seconds for the analyser to run. The signal must not be sent
  // earlier, or there would be no children to end. Running out of time is not reported here but by
  // the check on `shell` below.
  for (int i = 0; i < 600 && !std::filesystem::exists(pids); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pid_t shell = 0, sleeper = 0;
  std::istringstream(readFile(pids)) >> shell >> sleeper;
  ASSERT_GT(shell, 0) << "the analyser never started";
  ASSERT_GT(sleeper, 0);

  ::kill(analyze.pid(), GetParam());
  EXPECT_EQ(analyze.readLine(std::chrono::seconds(30)), "") << "standard output closes when it ends";
  const int status = analyze.stop();
  EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself, without ending its children";
  // Follows the shell's convention of 128 plus the signal: 130 for SIGINT and 143 for SIGTERM. The
  // -1 stands for a process that did not exit by itself and can match neither.
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 128 + GetParam());
  // Left alone, the sleeper runs for 30 seconds, far longer than the 5 or so that `endsSoon`
  // waits, so a survivor is not mistaken for one that was ended.
  EXPECT_TRUE(endsSoon(shell)) << "the analyser outlived the command";
  EXPECT_TRUE(endsSoon(sleeper)) << "the analyser's child outlived the command";
}

INSTANTIATE_TEST_SUITE_P(Signals, AnalyzeStopTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& test) { return test.param == SIGINT ? "SIGINT" : "SIGTERM"; });

/// The shared libraries a process has mapped, one path a line.
std::string mappedLibraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line, libraries;
  // In a maps line the path is the last field and holds the first slash, so the text from there on
  // is the file. A library is listed once for each of its mapped segments, so names repeat; the
  // callers only search the text.
  while (std::getline(maps, line))
    if (line.find(".so") != std::string::npos) libraries += line.substr(line.find('/')) + "\n";
  return libraries;
}

TEST_F(CommandLineTest, WatchPrintsNoSuggestionsWithAutomaticSuggestionsOff) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  BackgroundProcess watch("/usr/bin/env", command({"watch"}));
  // Also makes sure that the program is up and has done real work before its mappings are read.
  // Read earlier, they could still be those of `env`.
  EXPECT_EQ(nextEvent(watch).event, "tunewright:track-changed");
  // A verb never loads the window's toolkit.
  const std::string libraries = mappedLibraries(watch.pid());
  // Guards the two checks after it: on an empty or unreadable listing they would pass without
  // having shown anything.
  EXPECT_THAT(libraries, HasSubstr("libc.so"));
  EXPECT_THAT(libraries, Not(HasSubstr("libgtk"))) << libraries;
  EXPECT_THAT(libraries, Not(HasSubstr("libwebkit"))) << libraries;
  // The second track shows the absence without a long wait. Had suggestions been printed for
  // Strobe in the meantime, they would be the next line instead of this track's event.
  playInSerato("Ghosts n Stuff", "deadmau5");
  auto next = nextEvent(watch);
  EXPECT_EQ(next.event, "tunewright:track-changed");
  EXPECT_EQ(next.payload["song"], "Ghosts n Stuff");
  EXPECT_TRUE(ai.received().empty());
}

TEST_F(CommandLineTest, ServePrintsLikeWatchAndServesTheTrackOnAirOnTheLoopback) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  const uint16_t port = freeLoopbackPort();
  BackgroundProcess serve("/usr/bin/env", command({"serve", "--port", std::to_string(port)}));
  // Waiting for the event first means that the track is known by the time the HTTP request asks
  // for it.
  auto changed = nextEvent(serve);
  ASSERT_EQ(changed.event, "tunewright:track-changed");
  EXPECT_EQ(changed.payload["song"], "Strobe");

  httplib::Client client("127.0.0.1", port);
  auto now = client.Get("/now-playing.json");
  // The result converts to false when no response arrived at all, and it is dereferenced on the
  // next line, so this has to be an ASSERT.
  ASSERT_TRUE(now);
  const auto track = json::parse(now->body)["track"];
  EXPECT_EQ(track["title"], "Strobe");
  EXPECT_EQ(track["key"], "8A");
  EXPECT_EQ(track["source"], "Serato DJ Pro");
  EXPECT_EQ(track["detection"], "Serato performance history");
  auto overlay = client.Get("/overlay");
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->status, 200);
  EXPECT_THAT(overlay->body, HasSubstr("overlay.js"));

  // The first server still holds the port, so a second one on it has to fail and end by itself,
  // with a message that names the port.
  auto second = run({"serve", "--port", std::to_string(port)});
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_THAT(second.standardError, HasSubstr("Port " + std::to_string(port) + " on 127.0.0.1 is already in use"));
  // The wrong calls in turn: no port after the option, no number, a number above 65535, a port
  // without its option, and the option given twice. Each has to be refused before serving starts,
  // as a server that did start would not return.
  for (std::vector<std::string> wrong :
       std::vector<std::vector<std::string>>{{"serve", "--port"},
                                             {"serve", "--port", "x"},
                                             {"serve", "--port", "70000"},
                                             {"serve", "9455"},
                                             {"serve", "--port", "1", "--port", "2"}}) {
    EXPECT_EQ(run(wrong).exitStatus, 2);
  }
}

TEST_F(CommandLineTest, SetListPrintsTheLastNightOrADateInEachForm) {
  const std::filesystem::path file = root / "home/.local/share/Tunewright/setlist.sqlite";
  const int64_t first = 1797631200; // 2026-12-18 22:00 UTC
  {
    SetListStore store(file);
    NowPlayingTrack t;
    t.title = "Opener";
    t.artist = "Artist";
    t.bpm = 124;
    t.key = "8A";
    t.source = "Mixxx";
    store.record(t, first);
    t.title = "Later \x1b[2Jnight";
    // Three days after the first track, which makes it another night; the track below comes 600
    // seconds later and belongs to the same one. Without a date only this last night is printed,
    // so "Opener" must be missing.
    store.record(t, first + 3 * 86400);
    // The literal is split after \x9b because a hex escape takes in all the hex digits that
    // follow, and the "31" would otherwise become part of it.
    t.title = "Bell\x07 and \xc2\x9b"
              "31m C1";
    store.record(t, first + 3 * 86400 + 600);
  }
  auto last = run({"setlist"});
  ASSERT_EQ(last.exitStatus, 0) << last.standardError;
  EXPECT_THAT(last.standardOutput, HasSubstr("Later \xEF\xBF\xBD[2Jnight"));
  EXPECT_EQ(last.standardOutput.find("Opener"), std::string::npos);
  EXPECT_EQ(last.standardOutput.find('\x1b'), std::string::npos);

  // The date is worked out in the machine's own time zone, so the test does not depend on where it
  // runs. The options come in the other order in the JSON call further down, and both orders have
  // to work.
  auto csv = run({"setlist", "--format", "csv", "--date", localDate(first)});
  ASSERT_EQ(csv.exitStatus, 0) << csv.standardError;
  // Fields without a value stay as empty columns, so the later ones keep their places, and the row
  // ends in CR LF. The match begins at a comma because whatever precedes the artist is not being
  // checked.
  EXPECT_THAT(csv.standardOutput, HasSubstr(",Artist,Opener,,,124,8A,Mixxx\r\n"));
  // Terminal controls are replaced in every form that a terminal may show.
  auto lastCsv = run({"setlist", "--format", "csv"});
  EXPECT_THAT(lastCsv.standardOutput, HasSubstr("Later \xEF\xBF\xBD[2Jnight"));
  EXPECT_THAT(lastCsv.standardOutput, HasSubstr("Bell\xEF\xBF\xBD and \xEF\xBF\xBD"
                                                "31m C1"));
  for (const char* control : {"\x1b", "\x07", "\xc2\x9b"})
    EXPECT_EQ(lastCsv.standardOutput.find(control), std::string::npos);
  auto json = run({"setlist", "--date", localDate(first), "--format", "json"});
  ASSERT_EQ(json.exitStatus, 0);
  // The local variable `json` does not get in the way of `json::parse`: a name before `::` is
  // looked up only among namespaces and types.
  EXPECT_EQ(json::parse(json.standardOutput)["nights"][0]["tracks"][0]["title"], "Opener");
  auto m3u = run({"setlist", "--format", "m3u"});
  EXPECT_THAT(m3u.standardOutput, HasSubstr("#EXTM3U\n"));

  // A real date without a set list is a failure with status 1. The malformed date, the unknown
  // format, the missing value and the repeated option below are wrong calls with status 2, and the
  // repeat is refused even with equal values.
  auto none = run({"setlist", "--date", "2001-01-01"});
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_EQ(none.standardError, "tunewright: no set list on 2001-01-01\n");
  EXPECT_EQ(run({"setlist", "--format", "xml"}).exitStatus, 2);
  EXPECT_EQ(run({"setlist", "--date", "18.12.2026"}).exitStatus, 2);
  EXPECT_EQ(run({"setlist", "--date"}).exitStatus, 2);
  EXPECT_EQ(run({"setlist", "--format", "csv", "--format", "csv"}).exitStatus, 2);
  EXPECT_EQ(run({"setlist", "--format=json"}).exitStatus, 0);
}

TEST_F(CommandLineTest, SetListSaysWhatIsWrongWithAFileThatIsNoSetList) {
  const std::filesystem::path file = root / "home/.local/share/Tunewright/setlist.sqlite";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"random bytes", [&] { writeFile(file, std::string(8192, 'Z')); }, "file is not a database"},
      {"another program's database",
       [&] { executeSql(file, "CREATE TABLE library (id INTEGER PRIMARY KEY, location TEXT);"); },
       "the file is another program's database (it has a table library)"},
      {"a folder", [&] { std::filesystem::create_directories(file / "inside"); }, "is a folder"},
  };
  for (const Case& c : cases) {
    // Each case starts from nothing. Without this, the folder or file that the previous case left
    // at the path would get in the way of the next.
    std::filesystem::remove_all(file.parent_path());
    c.make();
    const std::string before = std::filesystem::is_regular_file(file) ? readFile(file) : "";
    auto result = run({"setlist"});
    EXPECT_EQ(result.exitStatus, 1) << c.name;
    EXPECT_THAT(result.standardError, HasSubstr(c.said)) << c.name;
    // The folder case has no bytes to compare and is skipped. For the others the file must be
    // unchanged, since it may be somebody else's data and `setlist` only reads.
    if (std::filesystem::is_regular_file(file)) {
      EXPECT_EQ(readFile(file), before) << c.name << ": it was written to";
    }
  }
}

// A key handed over in the environment is taken, then wiped where others of
// the user (and root) could still read it: the process's first environment block.
TEST_F(CommandLineTest, KeysFromTheEnvironmentAreWipedFromTheProcesssOwnEnvironment) {
  std::vector<std::string> arguments = command({"watch"});
  // The last two elements are the binary and its verb, so `end() - 2` puts the secrets among the
  // variables, ahead of the program that `env` starts.
  arguments.insert(arguments.end() - 2, {"OPENAI_API_KEY=sk-in-the-environment", "TINKER_API_KEY=tk-in-the-environment",
                                         "VIRTUALDJ_NETWORK_CONTROL_TOKEN=vdj-in-the-environment"});
  BackgroundProcess watch("/usr/bin/env", arguments, {}, true);
  // On Linux this file shows the memory in which the process received its environment at start.
  // Unsetting a variable does not clear those bytes; they have to be overwritten.
  const std::string environ = "/proc/" + std::to_string(watch.pid()) + "/environ";
  std::string seen;
  // Tries for about 500 x 20 ms = 10 seconds, as the first reads may come too early. While `env`
  // itself is still running, the variables are only its arguments and the URL is not listed; just
  // after the binary starts, the secrets may still be there. The loop ends when the URL shows and
  // the secrets do not.
  for (int attempt = 0; attempt < 500; ++attempt) {
    seen = readFile(environ);
    if (seen.find("TUNEWRIGHT_OPENAI_URL") != std::string::npos &&
        seen.find("-in-the-environment") == std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Without this check, an empty read would pass the next one, having shown nothing.
  EXPECT_THAT(seen, HasSubstr("TUNEWRIGHT_OPENAI_URL")) << "the process is tunewright";
  EXPECT_EQ(seen.find("-in-the-environment"), std::string::npos) << "a secret is still readable";
}

// Without a key only the library can answer: one that cannot be read says so and why, rather
// than only asking for a key.
TEST_F(CommandLineTest, SuggestWithoutAKeySaysWhyTheMixxxLibraryCouldNotBeRead) {
  NamedProcess serato("Serato DJ Pro");
  playInSerato("Strobe", "deadmau5");
  configure([](AppConfig& c) { c.openaiApiKey = ""; });
  const auto library = root / "home/.mixxx/mixxxdb.sqlite";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string why;
  };
  // Lives outside the cases because the lock has to last beyond `make`, through the run that meets
  // it.
  sqlite3* holder = nullptr;
  // Each case makes the library unreadable in its own way and names the words that have to explain
  // it. The named pipe is the one that could hang: opening a pipe to read normally waits for a
  // writer, and none ever comes here.
  const std::vector<Case> cases = {
      {"damaged", [&] { writeFile(library, std::string(8192, 'Z')); }, "not a database"},
      {"another program's", [&] { executeSql(library, "CREATE TABLE notes (id INTEGER PRIMARY KEY);"); },
       "no such table"},
      {"a folder", [&] { std::filesystem::create_directories(library); }, "is a folder"},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(library.c_str(), 0600), 0); }, "is not a regular file"},
      {"locked by Mixxx",
       [&] {
         createMixxxLibrary(library);
         addMixxxTracks(library, {{.artist = "Eric Prydz", .title = "Opus", .bpm = 126, .keyId = 22}});
         sqlite3_open(library.c_str(), &holder);
         // The transaction is left open on purpose. An exclusive one with a pending write keeps
         // the child's connection out until `holder` is closed.
         sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE library SET rating = 1;", nullptr, nullptr, nullptr);
       },
       "locked"},
  };
  for (const Case& c : cases) {
    // Clears the file, folder or pipe of the previous case. The locked library comes last, so it
    // is never deleted while `holder` still has it open.
    std::filesystem::remove_all(library.parent_path());
    std::filesystem::create_directories(library.parent_path());
    c.make();
    auto result = run({"suggest"});
    EXPECT_EQ(result.exitStatus, 1) << c.name;
    // Both halves of the reason have to appear together: that a key is required, and that the
    // library could not stand in for it. The next check looks for the cause.
    EXPECT_THAT(result.standardError,
                HasSubstr("is required for recommendations, and the Mixxx library could not be read"))
        << c.name;
    EXPECT_THAT(result.standardError, HasSubstr(c.why)) << c.name;
  }
  // Closing also rolls back the open transaction. If no case opened it, the pointer is still null,
  // which SQLite accepts here as nothing to do.
  sqlite3_close(holder);
}

} // namespace
} // namespace tunewright::testing
