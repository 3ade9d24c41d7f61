// Fingerprinting the listen folders in the background, over a real folder of
// generated tracks and the real ffmpeg: a pass per setting, only what changed,
// low priority for every decoder, and an end at once that leaves no child.
#include "Services/Fingerprint/BackgroundFingerprinting.h"
#include "GeneratedTracks.h"
#include "Platform/ChildProcess.h"
#include "Services/Fingerprint/FingerprintIndexFile.h"
#include "support/BackgroundProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace tunewright::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// What a keeper reported, waited for as a test waits: by what arrives.
class Reports {
public:
  BackgroundFingerprinting::Report sink() {
    return [this](const FingerprintProgress& progress) {
      std::lock_guard lock(mutex_);
      all_.push_back(progress);
      arrived_.notify_all();
    };
  }
  /// The report that ends the `count`-th pass.
  FingerprintProgress passOver(size_t count) {
    std::unique_lock lock(mutex_);
    const bool over = arrived_.wait_for(lock, 120s, [&] { return ended() >= count; });
    EXPECT_TRUE(over) << "pass " << count << " never ended";
    size_t seen = 0;
    for (const auto& progress : all_)
      if (!progress.running && ++seen == count) return progress;
    return {};
  }
  /// Until the `count`-th report that `wanted` accepts.
  void waitFor(const std::function<bool(const FingerprintProgress&)>& wanted, size_t count = 1) {
    std::unique_lock lock(mutex_);
    const bool seen =
        arrived_.wait_for(lock, 120s, [&] { return size_t(std::count_if(all_.begin(), all_.end(), wanted)) >= count; });
    EXPECT_TRUE(seen) << "no such report";
  }
  std::vector<FingerprintProgress> all() {
    std::lock_guard lock(mutex_);
    return all_;
  }

private:
  size_t ended() const {
    return size_t(std::count_if(all_.begin(), all_.end(), [](const auto& progress) { return !progress.running; }));
  }
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<FingerprintProgress> all_;
};

class BackgroundFingerprintingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    rendered_ = std::make_unique<TempDir>();
    tracks_ = GeneratedTracks::render(rendered_->path(), 4, 12, 40);
  }
  static void TearDownTestSuite() { rendered_.reset(); }

  fs::path music() const { return home_.path() / "Music"; }
  fs::path index() const { return home_.path() / "data" / "fingerprints.bin"; }

  BackgroundFingerprinting::Options options(fs::path ffmpeg = "/usr/bin/ffmpeg") const {
    BackgroundFingerprinting::Options options;
    options.ffmpeg = std::move(ffmpeg);
    options.index = index();
    options.home = home_.path();
    options.workers = 2;
    options.reportEvery = 0ms;
    return options;
  }
  void copyTrack(size_t track, const std::string& name) {
    fs::create_directories(music());
    fs::copy_file(tracks_[track], music() / name, fs::copy_options::overwrite_existing);
  }
  std::vector<std::string> indexedNames(const fs::path& file) {
    std::vector<std::string> names;
    const FingerprintIndex read = FingerprintIndexFile::load(file);
    for (size_t i = 0; i < read.size(); ++i) names.push_back(fs::path(read.track(i).path).filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::unique_ptr<TempDir> rendered_;
  static std::vector<fs::path> tracks_;
  TempDir home_;
};

std::unique_ptr<TempDir> BackgroundFingerprintingTest::rendered_;
std::vector<fs::path> BackgroundFingerprintingTest::tracks_;

TEST_F(BackgroundFingerprintingTest, KeepsTheIndexOfTheFoldersUpToDateDoingOnlyWhatChanged) {
  copyTrack(0, "Artist A - One.wav");
  copyTrack(1, "Artist B - Two.wav");
  copyTrack(2, "Artist C - Three.wav");
  // Fingerprinted from a drive that is unplugged now.
  IndexEntry unplugged;
  unplugged.track.path = (home_.path() / "USB" / "Unplugged.wav").string();
  unplugged.kept.assign(200, 0x12345678u);
  std::vector<IndexEntry> seeded;
  seeded.push_back(std::move(unplugged));
  FingerprintIndexFile::save(FingerprintIndex(std::move(seeded)), index());
  Reports reports;
  BackgroundFingerprinting keeper(options());
  // Empty: the defaults, which here (no Mixxx library) are ~/Music.
  keeper.keep("", reports.sink());
  const auto first = reports.passOver(1);
  EXPECT_EQ(first.problem, "");
  EXPECT_EQ(first.tracks, 4u);
  EXPECT_EQ(first.done, 3u);
  EXPECT_EQ(indexedNames(index()), (std::vector<std::string>{"Artist A - One.wav", "Artist B - Two.wav",
                                                             "Artist C - Three.wav", "Unplugged.wav"}));
  const auto all = reports.all();
  ASSERT_FALSE(all.empty());
  EXPECT_TRUE(all.front().running) << "a pass says it started before it looks for files";
  const bool toldLeft = std::any_of(all.begin(), all.end(), [](const auto& p) {
    return p.running && p.total == 3 && p.done > 0 && p.done < 3 && p.secondsLeft.has_value();
  });
  EXPECT_TRUE(toldLeft) << "files done, files left and time left while it runs";

  // The same setting again: no second pass.
  keeper.keep("", reports.sink());
  // A pass that finds nothing changed writes nothing.
  const auto written = fs::last_write_time(index());
  keeper.keep(music().string(), reports.sink());
  const auto unchanged = reports.passOver(2);
  EXPECT_EQ(unchanged.tracks, 4u);
  EXPECT_EQ(unchanged.done, 0u);
  EXPECT_EQ(fs::last_write_time(index()), written);

  // A file gone leaves the index, a new one joins; the rest are not done again.
  // The unplugged drive's folder is named but not there: its track stays.
  fs::remove(music() / "Artist B - Two.wav");
  copyTrack(3, "Artist D - Four.wav");
  keeper.keep(music().string() + "/:" + (home_.path() / "USB").string(), reports.sink());
  const auto changed = reports.passOver(3);
  EXPECT_EQ(changed.tracks, 4u);
  EXPECT_EQ(changed.done, 1u);
  EXPECT_EQ(indexedNames(index()), (std::vector<std::string>{"Artist A - One.wav", "Artist C - Three.wav",
                                                             "Artist D - Four.wav", "Unplugged.wav"}));
}

TEST_F(BackgroundFingerprintingTest, SaysWhenThereIsNoMusicFolder) {
  Reports reports;
  BackgroundFingerprinting keeper(options());
  keeper.keep((home_.path() / "gone").string(), reports.sink());
  const auto over = reports.passOver(1);
  EXPECT_NE(over.problem.find("No music folder"), std::string::npos) << over.problem;
  EXPECT_FALSE(fs::exists(index()));
}

/// An ffmpeg that notes its priority and its I/O class, then decodes, or
/// hangs as a decoder on a slow network drive does for files named "hang…".
fs::path notingFfmpeg(const fs::path& folder) {
  const fs::path script = folder / "ffmpeg";
  std::ofstream(script) << "#!/bin/sh\n"
                        << "echo \"$$ $(nice) $(ionice)\" >> '" << (folder / "noted").string() << "'\n"
                        << "case \"$*\" in *hang.wav*) exec sleep 60 ;; esac\n"
                        << "exec /usr/bin/ffmpeg \"$@\"\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST_F(BackgroundFingerprintingTest, DecodesAtTheLowestPriority) {
  copyTrack(0, "one.wav");
  const int ownPriority = getpriority(PRIO_PROCESS, 0);
  TempDir tools;
  Reports reports;
  BackgroundFingerprinting keeper(options(notingFfmpeg(tools.path())));
  keeper.keep(music().string(), reports.sink());
  EXPECT_EQ(reports.passOver(1).tracks, 1u);
  std::istringstream noted(readFile(tools.path() / "noted"));
  pid_t pid = 0;
  int nice = 0;
  std::string ioClass;
  ASSERT_TRUE(noted >> pid >> nice >> ioClass) << noted.str();
  EXPECT_EQ(nice, 19);
  EXPECT_EQ(ioClass, "idle");
  // This thread keeps its own.
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), ownPriority);
}

TEST_F(BackgroundFingerprintingTest, EndsAtOnceLeavingNoChildAndKeepsWhatItFinished) {
  copyTrack(0, "one.wav");
  copyTrack(1, "hang.wav");
  TempDir tools;
  auto decoders = [&] {
    std::ifstream in(tools.path() / "noted");
    std::vector<pid_t> pids;
    for (std::string line; std::getline(in, line);) pids.push_back(std::stoi(line));
    return pids;
  };
  auto gone = [](pid_t pid) {
    for (int i = 0; i < 400 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(5ms);
    return kill(pid, 0) != 0;
  };
  {
    Reports reports;
    BackgroundFingerprinting keeper(options(notingFfmpeg(tools.path())));
    keeper.keep(music().string(), reports.sink());
    reports.waitFor([](const FingerprintProgress& p) { return p.running && p.done == 1; });
    // Switched off: the pass is over without waiting for the hanging decoder, which ends.
    keeper.stop();
    EXPECT_EQ(reports.passOver(1).tracks, 1u);
    for (pid_t pid : decoders()) EXPECT_TRUE(gone(pid)) << pid;
    EXPECT_EQ(indexedNames(index()), std::vector<std::string>{"one.wav"});

    // On again with one more file, then the program quits mid-pass.
    copyTrack(2, "two.wav");
    keeper.keep(music().string(), reports.sink());
    reports.waitFor([](const FingerprintProgress& p) { return p.running && p.done == 1; }, 2);
  }
  for (pid_t pid : decoders()) EXPECT_TRUE(gone(pid)) << pid;
  EXPECT_EQ(indexedNames(index()), (std::vector<std::string>{"one.wav", "two.wav"}));
}

// `watch` with Listen for tracks on keeps the index itself, and tells how it goes.
TEST_F(BackgroundFingerprintingTest, WatchFingerprintsTheListenFoldersByItself) {
  copyTrack(0, "Artist A - One.wav");
  copyTrack(1, "Artist B - Two.wav");
  const std::map<std::string, std::string> environment = {{"HOME", home_.path().string()},
                                                          {"XDG_DATA_HOME", (home_.path() / "data").string()},
                                                          {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                                                          {"DISPLAY", ""},
                                                          {"WAYLAND_DISPLAY", ""}};
  auto run = [&](const std::vector<std::string>& arguments) {
    BackgroundProcess command(TUNEWRIGHT_EXECUTABLE, arguments, environment, true);
    while (command.running()) std::this_thread::sleep_for(5ms);
  };
  run({"config", "set", "listenForTracks", "on"});
  run({"config", "set", "listenFolders", music().string()});
  // The pass's last report, and what came before it.
  auto watchOnePass = [&] {
    PrivateBus bus; // no other suite's player names a track
    auto withBus = environment;
    withBus["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    BackgroundProcess watch(TUNEWRIGHT_EXECUTABLE, {"watch"}, withBus, true);
    std::vector<nlohmann::json> reports;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      const auto line = nlohmann::json::parse(watch.readLine(500ms), nullptr, false);
      if (!line.is_object() || line.value("event", "") != "tunewright:fingerprint-progress") continue;
      reports.push_back(line["payload"]);
      if (!line["payload"].value("running", true)) break;
    }
    return reports;
  };
  const auto first = watchOnePass();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), nlohmann::json::parse(R"({"running":true,"done":0,"left":0})"));
  EXPECT_EQ(first.back().value("tracks", 0), 2) << first.back().dump();
  EXPECT_EQ(indexedNames(home_.path() / "data" / "Tunewright" / "fingerprints.bin"),
            (std::vector<std::string>{"Artist A - One.wav", "Artist B - Two.wav"}));
  // Started again with nothing changed: a pass that does nothing.
  const auto again = watchOnePass();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.back(), nlohmann::json::parse(R"({"running":false,"done":0,"left":0,"tracks":2,"failed":0})"));
}

} // namespace
} // namespace tunewright::testing
