// The now-playing text file through the stream's outputs, and the settings
// record that configures it.
#include "Models/AppConfig.h"
#include "Models/TunewrightError.h"
#include "Platform/ManualMainQueue.h"
#include "Services/Settings/ConfigStore.h"
#include "Services/Stream/StreamOutputs.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tunewright::testing {
namespace {

OnAirTrack sample() {
  NowPlayingTrack t;
  t.title = "Strobe";
  t.artist = "deadmau5";
  t.album = "Album";
  t.genre = "House";
  t.bpm = 127.96;
  t.key = "A minor";
  t.source = "Mixxx";
  return onAir(t, WallClock::now());
}

TEST(NowPlayingTextRender, FillsKnownFieldsAndKeepsEverythingElse) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{artist} - {title}", "deadmau5 - Strobe"},
      {"{title} ({bpm} BPM, {key}) on {source}", "Strobe (128 BPM, 8A) on Mixxx"},
      {"{album} / {genre}", "Album / House"},
      {"{unknown} {title", "{unknown} {title"},
      {"{{title}}", "{Strobe}"},
      {"Now: {title}\nNext line", "Now: Strobe Next line"},
  };
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(NowPlayingText::render(pattern, sample()), expected);

  OnAirTrack odd = sample();
  odd.track.title = "Two\nlines\r\x1b[2J\xe2\x80\xa8";
  EXPECT_EQ(NowPlayingText::render("{title}|{bpm}", odd), "Two lines  [2J |128");
}

// A field the track lacks takes its separator (and a bracket it opened) with it.
TEST(NowPlayingTextRender, AnEmptyFieldTakesItsSeparatorWithIt) {
  struct Case {
    const char* pattern;
    const char* withoutArtist; ///< the sample without artist
    const char* withoutTempo;  ///< the sample without BPM
    const char* withNeither;
  };
  const Case cases[] = {
      {"{artist} - {title}", "Strobe", "deadmau5 - Strobe", "Strobe"},
      {"{title} - {artist}", "Strobe", "Strobe - deadmau5", "Strobe"},
      {"Now playing: {artist} - {title}", "Now playing: Strobe", "Now playing: deadmau5 - Strobe",
       "Now playing: Strobe"},
      {"{title} by {artist} on {source}", "Strobe on Mixxx", "Strobe by deadmau5 on Mixxx", "Strobe on Mixxx"},
      {"{artist} - {title} ({bpm} BPM, {key})", "Strobe (128 BPM, 8A)", "deadmau5 - Strobe (8A)", "Strobe (8A)"},
      {"{artist} - {title} [{bpm}]", "Strobe [128]", "deadmau5 - Strobe", "Strobe"},
      {"[{bpm}] {artist} - {title}", "[128] - Strobe", "deadmau5 - Strobe", "Strobe"},
      {"{artist} - {title} ({bpm} BPM)", "Strobe (128 BPM)", "deadmau5 - Strobe", "Strobe"},
  };
  OnAirTrack noArtist = sample(), noTempo = sample(), neither = sample();
  noArtist.track.artist = neither.track.artist = "";
  noTempo.track.bpm = neither.track.bpm = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(NowPlayingText::render(c.pattern, noArtist), c.withoutArtist) << c.pattern;
    EXPECT_EQ(NowPlayingText::render(c.pattern, noTempo), c.withoutTempo) << c.pattern;
    EXPECT_EQ(NowPlayingText::render(c.pattern, neither), c.withNeither) << c.pattern;
  }
}

TEST(NowPlayingTextFile, FollowsTheTrackOnAirAtomicallyAndEmptiesWhenNothingIs) {
  TempDir folder;
  ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().c_str());
  ManualMainQueue queue;
  StreamOutputs outputs(queue, {});
  const auto file = folder / "tunewright/now-playing.txt";

  StreamSettings settings;
  outputs.apply(settings);
  outputs.trackOnAir(sample().track);
  EXPECT_FALSE(std::filesystem::exists(file)); // off by default

  settings.textFileEnabled = true;
  outputs.apply(settings); // written at once for the track already on air
  EXPECT_EQ(readFile(file), "deadmau5 - Strobe");
  struct stat info {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  NowPlayingTrack next = sample().track;
  next.title = "Ghosts 'n' Stuff";
  outputs.trackOnAir(next);
  EXPECT_EQ(readFile(file), "deadmau5 - Ghosts 'n' Stuff");
  outputs.trackOffAir();
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(readFile(file), "");
  // Only the file itself: no temporary file left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);

  settings.textFilePath = (folder / "obs/track.txt").string();
  settings.textTemplate = "{title} [{key}]";
  outputs.apply(settings);
  outputs.trackOnAir(sample().track);
  EXPECT_EQ(readFile(folder / "obs/track.txt"), "Strobe [8A]");

  // Switched off: emptied, so no program shows a track that is no longer kept up to date.
  settings.textFileEnabled = false;
  outputs.apply(settings);
  EXPECT_EQ(readFile(folder / "obs/track.txt"), "");
}

TEST(NowPlayingTextFile, WithoutARuntimeFolderNothingIsWrittenAndNothingFails) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  EXPECT_THROW(NowPlayingText::defaultPath(), TunewrightError);
  ManualMainQueue queue;
  StreamOutputs outputs(queue, {});
  StreamSettings settings;
  settings.textFileEnabled = true;
  outputs.apply(settings);
  EXPECT_NO_THROW(outputs.trackOnAir(sample().track));
}

TEST(StreamSettingsRecord, MissingOrMistypedMembersKeepTheirDefaultsAndTheRestOfTheFileStays) {
  const nlohmann::json base = nlohmann::json::parse(R"({"version":8,"tinkerApiKey":"","openaiApiKey":"",
      "aiModel":"gpt-4o","recommendationCount":5,"bpmTolerance":6.0,"autoSuggestTracks":true,"theme":"dark",
      "window":{"x":1,"y":2,"width":600,"height":700}})");
  const AppConfig old = json::decodeAppConfig(base);
  EXPECT_EQ(old.stream, StreamSettings{});
  EXPECT_EQ(old.aiModel, "gpt-4o");

  nlohmann::json partial = base;
  partial["stream"] = {{"serverEnabled", true}, {"serverPort", "9000"}, {"textTemplate", 7}, {"extra", 1}};
  const AppConfig mixed = json::decodeAppConfig(partial);
  EXPECT_TRUE(mixed.stream.serverEnabled);
  EXPECT_EQ(mixed.stream.serverPort, 9455);
  EXPECT_EQ(mixed.stream.textTemplate, "{artist} - {title}");

  nlohmann::json notObject = base;
  notObject["stream"] = "on";
  EXPECT_EQ(json::decodeAppConfig(notObject).stream, StreamSettings{});

  const std::vector<std::pair<int64_t, int64_t>> ports = {{9455, 9455}, {1024, 1024},  {65535, 65535}, {80, 9455},
                                                          {0, 9455},    {65536, 9455}, {-1, 9455}};
  for (const auto& [given, kept] : ports) {
    AppConfig config = old;
    config.stream.serverPort = given;
    normalize(config);
    EXPECT_EQ(config.stream.serverPort, kept) << given;
  }
  AppConfig blank = old;
  blank.stream.textTemplate = "  ";
  normalize(blank);
  EXPECT_EQ(blank.stream.textTemplate, "{artist} - {title}");
}

TEST(StreamSettingsRecord, SurvivesTheSettingsFile) {
  TempDir folder;
  StreamSettings chosen{true, 9600, true, "/tmp/x.txt", "{title}"};
  {
    ConfigStore store(folder.path());
    AppConfig config = store.config();
    config.stream = chosen;
    store.save(config);
  }
  ConfigStore again(folder.path());
  EXPECT_EQ(again.config().stream, chosen);
}

} // namespace
} // namespace tunewright::testing
