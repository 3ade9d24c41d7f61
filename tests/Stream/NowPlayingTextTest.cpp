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
#include <sys/xattr.h>

#include <functional>
#include <iostream>

namespace tunewright::testing {
namespace {

// Covers the text output from template to file: rendering a track into one line, writing that line
// through StreamOutputs as tracks and settings change, and decoding, normalizing and storing the
// settings behind it. The rendering and file tests share this sample track, whose tempo and key
// are deliberately not in display form: 127.96 appears as 128 and "A minor" as 8A. In the file
// tests both the settings given to apply and the track given to trackOnAir or trackOffAir decide
// the content, and a change of either is expected in the file as soon as the call returns.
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
  // Unknown names and an unclosed brace stay as typed, doubled braces are no escape (only the
  // inner pair is replaced), and a line break in the pattern becomes a space so the output stays
  // on one line.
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
  // The values are cleaned as well: the line feed, the carriage return, the escape character and
  // the three-byte line separator U+2028 each become one space. Spaces are not merged, hence the
  // two before "[2J", and a bracket inside a value is plain text.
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
  // A missing field in the middle loses the separator before it and keeps the one after: "{title}
  // by {artist} on {source}" gives "Strobe on Mixxx", and "[{bpm}] {artist} - {title}" gives
  // "[128] - Strobe". A bracket goes only when nothing in it is left: without a tempo "({bpm} BPM,
  // {key})" still gives "(8A)", while "({bpm} BPM)" vanishes. Leading text such as "Now playing: "
  // stays.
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
  // An empty string and a tempo of 0 are how a track says that it lacks the field.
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
  // The settings below name no path at first, so the file goes to the default place, which lies
  // under this variable.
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
  // The folder is made by the outputs, and only its owner may enter it. The mask drops the file
  // type bits that stat puts into the same number.
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  NowPlayingTrack next = sample().track;
  next.title = "Ghosts 'n' Stuff";
  outputs.trackOnAir(next);
  EXPECT_EQ(readFile(file), "deadmau5 - Ghosts 'n' Stuff");
  // Going off air empties the file but does not delete it, so a program set up to read it still
  // finds it.
  outputs.trackOffAir();
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(readFile(file), "");
  // Only the file itself: no temporary file left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);

  // The obs folder does not exist yet; the outputs have to create it for a path the user chose.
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

// A chosen path never costs the user a file: only one Tunewright wrote (in
// this run or an earlier one), an empty one or none is replaced.
TEST(NowPlayingTextFile, ReplacesOnlyAFileOfItsOwnAnEmptyOneOrNone) {
  TempDir folder;
  const auto settingsFolder = folder / "config/Tunewright";
  std::filesystem::create_directories(settingsFolder);
  const auto other = folder / "other.txt";
  const std::string shell = "export PATH=$HOME/bin:$PATH\nalias ll='ls -l'\n";
  struct Case {
    std::string name;
    std::filesystem::path file;
    std::function<void(const std::filesystem::path&)> before;
    bool replaced;
  };
  // Returns a function that keeps its own copy of the bytes, because it runs later, when the loop
  // reaches its case.
  auto write = [](std::string bytes) { return [bytes](const std::filesystem::path& file) { writeFile(file, bytes); }; };
  // These outputs are gone before the ones under test are made, so the file has to be recognised
  // by something stored with it, not by memory. The template differs from the default one, so an
  // untouched file would hold "deadmau5" and not the expected line.
  auto earlierRun = [&](const std::filesystem::path& file) {
    ManualMainQueue queue;
    StreamOutputs earlier(queue, {});
    earlier.apply({.textFileEnabled = true, .textFilePath = file.string(), .textTemplate = "{artist}"});
    earlier.trackOnAir(sample().track);
  };
  const std::vector<Case> cases = {
      {"none", folder / "a/now.txt", [](const auto&) {}, true},
      {"empty", folder / "b.txt", write(""), true},
      {"written by an earlier run", folder / "c.txt", earlierRun, true},
      {"another program's", folder / ".bashrc", write(shell), false},
      {"one line of another program's", folder / "id.pub", write("ssh-ed25519 AAAAC3Nza user@host"), false},
      {"a link to another file", folder / "link.txt",
       [&](const std::filesystem::path& file) {
         writeFile(other, "keep me");
         std::filesystem::create_symlink(other, file);
       },
       false},
      {"a folder", folder / "d", [](const auto& file) { std::filesystem::create_directories(file); }, false},
      {"in the settings folder", settingsFolder / "config.json", write("{}\n"), false},
      {"new in the settings folder", settingsFolder / "now.txt", [](const auto&) {}, false},
  };
  for (const Case& c : cases) {
    c.before(c.file);
    // The mark of an own file is the extended attribute user.tunewright. A size of 0 only asks for
    // its length, and the call does not follow links. If the attribute is absent after the earlier
    // run, the case is skipped, not failed.
    if (c.name == "written by an earlier run" && lgetxattr(c.file.c_str(), "user.tunewright", nullptr, 0) < 0) {
      std::cerr << "no extended attributes in " << folder.path() << ": an earlier run's file is not known\n";
      continue;
    }
    // symlink_status looks at the path itself, so a link counts as not regular, as do a folder and
    // a missing file. Only a regular file is read.
    const bool wasRegular = std::filesystem::is_regular_file(std::filesystem::symlink_status(c.file));
    const std::string was = wasRegular ? readFile(c.file) : "";
    ManualMainQueue queue;
    // The last two cases depend on this option: nothing may be written in the settings folder, not
    // even under a new name.
    StreamOutputs outputs(queue, {.settingsFolder = settingsFolder});
    outputs.apply({.textFileEnabled = true, .textFilePath = c.file.string()});
    outputs.trackOnAir(sample().track);
    if (c.replaced) {
      EXPECT_EQ(readFile(c.file), "deadmau5 - Strobe") << c.name;
    } else {
      // For a path that was refused both the kind and the bytes must be as before; where there was
      // no file, none may have appeared.
      EXPECT_EQ(std::filesystem::is_regular_file(std::filesystem::symlink_status(c.file)), wasRegular) << c.name;
      EXPECT_EQ(wasRegular ? readFile(c.file) : "", was) << c.name;
    }
  }
  // Writing through the link would have changed its target, and replacing the link would have
  // removed it.
  EXPECT_EQ(readFile(other), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.txt"));
}

TEST(NowPlayingTextFile, WithoutARuntimeFolderNothingIsWrittenAndNothingFails) {
  // A null value stands for an unset variable. The default path then throws, and the outputs have
  // to absorb that so a track change never fails because of the text file.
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
  // A record without a stream member, as a settings file without these options has it.
  const nlohmann::json base = nlohmann::json::parse(R"({"version":8,"tinkerApiKey":"","openaiApiKey":"",
      "aiModel":"gpt-4o","recommendationCount":5,"bpmTolerance":6.0,"autoSuggestTracks":true,"theme":"dark",
      "window":{"x":1,"y":2,"width":600,"height":700}})");
  const AppConfig old = json::decodeAppConfig(base);
  EXPECT_EQ(old.stream, StreamSettings{});
  EXPECT_EQ(old.aiModel, "gpt-4o");

  nlohmann::json partial = base;
  // Each member is judged by itself: the valid switch is taken, the port given as a string is not
  // converted, the numeric template is dropped, and the unknown member does no harm.
  partial["stream"] = {{"serverEnabled", true}, {"serverPort", "9000"}, {"textTemplate", 7}, {"extra", 1}};
  const AppConfig mixed = json::decodeAppConfig(partial);
  EXPECT_TRUE(mixed.stream.serverEnabled);
  EXPECT_EQ(mixed.stream.serverPort, 9455);
  EXPECT_EQ(mixed.stream.textTemplate, "{artist} - {title}");

  nlohmann::json notObject = base;
  notObject["stream"] = "on";
  EXPECT_EQ(json::decodeAppConfig(notObject).stream, StreamSettings{});

  // Ports from 1024 to 65535 are kept. Anything else becomes the default and is not moved to the
  // nearest limit: 80 turns into 9455, not 1024. The wide type lets 65536 and -1 reach the check
  // without wrapping around.
  const std::vector<std::pair<int64_t, int64_t>> ports = {{9455, 9455}, {1024, 1024},  {65535, 65535}, {80, 9455},
                                                          {0, 9455},    {65536, 9455}, {-1, 9455}};
  for (const auto& [given, kept] : ports) {
    AppConfig config = old;
    config.stream.serverPort = given;
    normalize(config);
    EXPECT_EQ(config.stream.serverPort, kept) << given;
  }
  AppConfig blank = old;
  // A template of nothing but spaces counts as blank.
  blank.stream.textTemplate = "  ";
  normalize(blank);
  EXPECT_EQ(blank.stream.textTemplate, "{artist} - {title}");
}

TEST(StreamSettingsRecord, SurvivesTheSettingsFile) {
  TempDir folder;
  // The port and the template differ from their defaults, so a member lost on the way to disk
  // would show.
  StreamSettings chosen{true, 9600, true, "/tmp/x.txt", "{title}"};
  {
    ConfigStore store(folder.path());
    AppConfig config = store.config();
    config.stream = chosen;
    store.save(config);
  }
  // The first store is gone by now, so these values can only come from the file.
  ConfigStore again(folder.path());
  EXPECT_EQ(again.config().stream, chosen);
}

} // namespace
} // namespace tunewright::testing
