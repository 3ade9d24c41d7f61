// The ear: how queries become a track on air and what each hop of the room
// brings (on tables of cases), and the real `tunewright watch` naming tracks
// that paplay plays into the test session's null sink, with no player telling
// anything: the first, the next one cutting in, then the stop.
#include "GeneratedTracks.h"
#include "Models/Text.h"
#include "Platform/ChildProcess.h"
#include "Services/Fingerprint/EarSmoothing.h"
#include "Services/Fingerprint/ListeningWindow.h"
#include "support/BackgroundProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace tunewright::testing {
namespace {

namespace fs = std::filesystem;

// A query that names `path`; by default 30 s into it where the room's clock
// stands, so queries in a row follow each other.
EarQuery named(const std::string& path, double confidence, std::optional<double> offset = std::nullopt) {
  Identification found;
  found.track.path = path;
  found.confidence = confidence;
  found.offsetSeconds = offset.value_or(-1);
  return {found};
}

const EarQuery none{};
const EarQuery silence{std::nullopt, true};
EarQuery shortQuery(EarQuery query) {
  query.full = false;
  return query;
}

TEST(EarSmoothing, OneDoubtfulQueryNeitherStartsNorEndsATrack) {
  const auto a = named("a", 0.85);
  const struct {
    const char* name;
    std::vector<EarQuery> heard;
    std::string onAir; ///< empty: nothing
  } cases[] = {
      {"one doubtful query", {named("a", 0.5)}, ""},
      {"two agreeing", {named("a", 0.5), named("a", 0.6)}, "a"},
      {"two agreeing at offsets that do not follow", {named("a", 0.5), named("a", 0.6, 90)}, ""},
      {"one sure", {a}, "a"},
      {"one sure but short window", {shortQuery(a)}, ""},
      {"one short window surer still", {shortQuery(named("a", 0.95))}, "a"},
      {"two short ones agreeing", {shortQuery(named("a", 0.5)), shortQuery(named("a", 0.5))}, "a"},
      {"two disagreeing", {named("a", 0.5), named("b", 0.5)}, ""},
      {"one miss keeps it", {a, none}, "a"},
      {"nothing named for a while ends it", {a, none, none, none, none, none, none}, ""},
      {"nothing named for less keeps it", {a, none, none, none, none, none}, "a"},
      {"one silent hop keeps it", {a, silence}, "a"},
      {"two silent hops end it", {a, silence, silence}, ""},
      {"silence broken by sound keeps it", {a, silence, none, silence}, "a"},
      {"one doubtful other keeps it", {a, named("b", 0.5)}, "a"},
      {"two others change it", {a, named("b", 0.5), named("b", 0.5)}, "b"},
      {"a sure other changes it", {a, named("b", 0.85)}, "b"},
      {"the track named again holds through misses", {a, none, none, none, a, none, none, none}, "a"},
      {"a miss between agreeing breaks them", {named("a", 0.5), none, named("a", 0.5)}, ""},
  };
  for (const auto& c : cases) {
    EarState state;
    double clock = 0;
    for (EarQuery query : c.heard) {
      query.startsAt = clock;
      if (query.named && query.named->offsetSeconds < 0) query.named->offsetSeconds = 30 + clock;
      EarSmoothing::step(state, query);
      clock += 2.5;
    }
    EXPECT_EQ(state.onAir ? state.onAir->track.path : std::string(), c.onAir) << c.name;
  }
}

// Sound (a tone) or silence for `seconds`, at the window's rate.
std::vector<int16_t> stretch(double seconds, bool sound) {
  std::vector<int16_t> out(size_t(seconds * 11025));
  if (sound)
    for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(3000 * std::sin(double(i) * 0.25));
  return out;
}

TEST(ListeningWindow, LooksUpTheLastSecondsOfSoundEveryHopAndTheLongerStretchBeside) {
  struct Hop {
    bool silent;
    double querySeconds; ///< 0: no query
    double startsAt;
    double longSeconds; ///< all the sound kept, which the query ends
  };
  const struct {
    const char* name;
    std::vector<std::pair<double, bool>> room; ///< seconds of sound (true) or silence
    std::vector<Hop> hops;
  } cases[] = {
      {"sound from the start: a query at 5 s, then a window sliding on",
       {{15, true}},
       {{false, 0, 0, 0},
        {false, 5, 0, 5},
        {false, 7.5, 0, 7.5},
        {false, 10, 0, 10},
        {false, 10, 2.5, 12.5},
        {false, 10, 5, 15}}},
      {"a track after a quiet room is looked up from its first note",
       {{1, false}, {9, true}},
       {{false, 0, 0, 0}, {false, 0, 0, 0}, {false, 6.5, 1, 6.5}, {false, 9, 1, 9}}},
      {"a silent hop empties the window",
       {{7.5, true}, {2.5, false}, {5, true}},
       {{false, 0, 0, 0},
        {false, 5, 0, 5},
        {false, 7.5, 0, 7.5},
        {true, 0, 0, 0},
        {false, 0, 0, 0},
        {false, 5, 10, 5}}},
      {"half a hop of sound at its end is kept",
       {{1.25, false}, {6.25, true}},
       {{false, 0, 0, 0}, {false, 0, 0, 0}, {false, 6.25, 1.25, 6.25}}},
  };
  for (const auto& c : cases) {
    ListeningWindow window({});
    for (const auto& [seconds, sound] : c.room) window.add(stretch(seconds, sound));
    for (size_t i = 0; i < c.hops.size(); ++i) {
      ASSERT_TRUE(window.ready()) << c.name << ", hop " << i;
      const auto hop = window.hop();
      EXPECT_EQ(hop.silent, c.hops[i].silent) << c.name << ", hop " << i;
      EXPECT_NEAR(double(hop.query.size()) / 11025, c.hops[i].querySeconds, 0.11) << c.name << ", hop " << i;
      if (!hop.query.empty()) {
        EXPECT_NEAR(hop.startsAt, c.hops[i].startsAt, 0.11) << c.name << ", hop " << i;
      }
      EXPECT_EQ(hop.full, c.hops[i].querySeconds >= 10) << c.name << ", hop " << i;
      EXPECT_NEAR(double(hop.longQuery.size()) / 11025, c.hops[i].longSeconds, 0.11) << c.name << ", hop " << i;
      if (!hop.query.empty()) {
        EXPECT_EQ(hop.longQuery.data() + hop.longQuery.size(), hop.query.data() + hop.query.size()) << c.name;
      }
    }
    EXPECT_FALSE(window.ready()) << c.name;
  }

  // A long stretch of sound: the query slides on at 10 s, the long one at 30 s.
  ListeningWindow window({});
  window.add(stretch(35, true));
  ListeningWindow::Hop hop;
  while (window.ready()) hop = window.hop();
  EXPECT_NEAR(double(hop.query.size()) / 11025, 10, 0.11);
  EXPECT_NEAR(hop.startsAt, 25, 0.11);
  EXPECT_NEAR(double(hop.longQuery.size()) / 11025, 30, 0.11);
  EXPECT_NEAR(hop.longStartsAt, 5, 0.11);
}

ChildProcess::Result tunewright(const std::vector<std::string>& arguments) {
  return ChildProcess::run(TUNEWRIGHT_EXECUTABLE, arguments, {.timeout = std::chrono::seconds(120)});
}

// The event lines of `watch` until one names `event`, or `limit` passes.
std::optional<nlohmann::json> waitForEvent(BackgroundProcess& watch, const std::string& event,
                                           std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    const std::string line = watch.readLine(std::chrono::milliseconds(500));
    if (line.empty()) continue;
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_object() && parsed.value("event", "") == event) return parsed;
  }
  return std::nullopt;
}

TEST(Ear, WatchNamesATrackThatOnlyTheRoomHearsAndStopsWhenItEnds) {
  if (ChildProcess::run("/usr/bin/pactl", {"info"}).exitStatus != 0) GTEST_SKIP() << "no sound server in this session";
  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  const auto tracks = GeneratedTracks::render(home.path() / "Music", 2, 40);
  ASSERT_EQ(tunewright({"fingerprint", (home.path() / "Music").string()}).exitStatus, 0);
  ASSERT_EQ(tunewright({"config", "set", "listenForTracks", "on"}).exitStatus, 0);

  // A null sink of the test's own: other suites play into the session's default one.
  const std::string sink = "tw_ear_" + std::to_string(getpid());
  const auto loaded = ChildProcess::run("/usr/bin/pactl", {"load-module", "module-null-sink", "sink_name=" + sink});
  ASSERT_EQ(loaded.exitStatus, 0) << loaded.standardError;
  struct Unload {
    std::string module;
    ~Unload() { ChildProcess::run("/usr/bin/pactl", {"unload-module", module}); }
  } unload{text::trimmed(loaded.standardOutput)};

  // Nothing but the ear may name a track: no other suite's players (a bus of
  // its own) and no windows (no display).
  PrivateBus bus;
  BackgroundProcess watch(TUNEWRIGHT_EXECUTABLE, {"watch"},
                          {{"TUNEWRIGHT_AUDIO_DEVICE", sink + ".monitor"},
                           {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                           {"DISPLAY", ""},
                           {"WAYLAND_DISPLAY", ""}},
                          true);
  auto play = [&](const fs::path& track) {
    return std::make_unique<BackgroundProcess>("/usr/bin/paplay",
                                               std::vector<std::string>{"--device=" + sink, track.string()},
                                               std::map<std::string, std::string>{}, true);
  };
  // A track comes on, then the next one cuts in: each is named within 20 s.
  std::unique_ptr<BackgroundProcess> player;
  for (const int track : {0, 1}) {
    const auto started = std::chrono::steady_clock::now();
    player = play(tracks[size_t(track)]);
    const auto changed = waitForEvent(watch, "tunewright:track-changed", std::chrono::seconds(30));
    ASSERT_TRUE(changed.has_value()) << "nothing named within 30 s";
    EXPECT_LE(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << track;
    EXPECT_EQ((*changed)["payload"]["song"], "track-" + std::to_string(track)) << changed->dump();
    EXPECT_NE((*changed)["payload"].value("other", "").find("Heard in your music"), std::string::npos)
        << changed->dump();
  }
  player.reset(); // the room falls silent
  EXPECT_TRUE(waitForEvent(watch, "tunewright:track-stopped", std::chrono::seconds(40)).has_value());
}

} // namespace
} // namespace tunewright::testing
