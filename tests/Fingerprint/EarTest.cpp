// The ear: how recordings become a track on air (on the table of cases), and
// the real `tunewright watch` naming a track that paplay plays into the test
// session's null sink, with no player telling anything, then its stop.
#include "GeneratedTracks.h"
#include "Models/Text.h"
#include "Platform/ChildProcess.h"
#include "Services/Fingerprint/EarSmoothing.h"
#include "support/BackgroundProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <unistd.h>

namespace tunewright::testing {
namespace {

namespace fs = std::filesystem;

std::optional<Identification> named(const std::string& path, double confidence) {
  Identification found;
  found.track.path = path;
  found.confidence = confidence;
  return found;
}

TEST(EarSmoothing, OneDoubtfulRecordingNeitherStartsNorEndsATrack) {
  const auto none = std::optional<Identification>();
  const struct {
    const char* name;
    std::vector<std::optional<Identification>> heard;
    std::string onAir; ///< empty: nothing
  } cases[] = {
      {"one doubtful recording", {named("a", 0.5)}, ""},
      {"two agreeing", {named("a", 0.5), named("a", 0.6)}, "a"},
      {"one sure", {named("a", 0.9)}, "a"},
      {"two disagreeing", {named("a", 0.5), named("b", 0.5)}, ""},
      {"one miss keeps it", {named("a", 0.9), none}, "a"},
      {"two misses end it", {named("a", 0.9), none, none}, ""},
      {"one doubtful other keeps it", {named("a", 0.9), named("b", 0.5)}, "a"},
      {"two others change it", {named("a", 0.9), named("b", 0.5), named("b", 0.5)}, "b"},
      {"a miss between agreeing breaks them", {named("a", 0.5), none, named("a", 0.5)}, ""},
  };
  for (const auto& c : cases) {
    EarState state;
    for (const auto& heard : c.heard) EarSmoothing::step(state, heard);
    EXPECT_EQ(state.onAir ? state.onAir->track.path : std::string(), c.onAir) << c.name;
  }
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
  const auto started = std::chrono::steady_clock::now();
  auto player = std::make_unique<BackgroundProcess>("/usr/bin/paplay",
                                                    std::vector<std::string>{"--device=" + sink, tracks[1].string()},
                                                    std::map<std::string, std::string>{}, true);
  const auto changed = waitForEvent(watch, "tunewright:track-changed", std::chrono::seconds(30));
  ASSERT_TRUE(changed.has_value()) << "nothing named within 30 s";
  EXPECT_LE(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
  EXPECT_EQ((*changed)["payload"]["song"], "track-1") << changed->dump();
  EXPECT_NE((*changed)["payload"].value("other", "").find("Heard in your music"), std::string::npos) << changed->dump();
  player.reset(); // the room falls silent
  EXPECT_TRUE(waitForEvent(watch, "tunewright:track-stopped", std::chrono::seconds(40)).has_value());
}

} // namespace
} // namespace tunewright::testing
