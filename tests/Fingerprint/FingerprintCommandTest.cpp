// `tunewright fingerprint` and `tunewright identify` as a user runs them, in a
// private home: tags or the file name give the names, a second run does only
// what changed, and every failure says what is wrong.
#include "GeneratedTracks.h"
#include "Platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>

namespace tunewright::testing {
namespace {

namespace fs = std::filesystem;

// The child works in the test's own home through the HOME and XDG_DATA_HOME that SetUp put in this
// process's environment, so SetUp must have run first.
ChildProcess::Result tunewright(const std::vector<std::string>& arguments) {
  return ChildProcess::run(TUNEWRIGHT_EXECUTABLE, arguments, {.timeout = std::chrono::seconds(120)});
}

// `tags` go between input and output because ffmpeg applies options to the next file named, here
// the output. `-y` lets a test write the same name twice, as ASecondRunDoesOnlyWhatChanged does
// with a.wav. A failed ASSERT returns from this helper alone: the calling test is marked failed
// but runs on.
void encode(const fs::path& from, const fs::path& to, const std::vector<std::string>& tags = {}) {
  std::vector<std::string> arguments = {"-nostdin", "-v", "error", "-y", "-i", from.string()};
  arguments.insert(arguments.end(), tags.begin(), tags.end());
  arguments.push_back(to.string());
  const auto run = ChildProcess::run("/usr/bin/ffmpeg", arguments);
  ASSERT_TRUE(run.succeeded()) << run.standardError;
}

// The rendered tracks are shared by the suite, and its tests only read them. home_ is an ordinary
// member, and gtest builds a new fixture object for every test, so each one begins with no index
// and an empty music folder.
class FingerprintCommandTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    rendered_ = std::make_unique<TempDir>();
    tracks_ = GeneratedTracks::render(rendered_->path(), 3, 30);
  }
  static void TearDownTestSuite() { rendered_.reset(); }

  // The variables are process-wide; the final 1 overwrites the values an earlier test left, which
  // point at that test's home.
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    fs::create_directories(music());
  }
  fs::path music() const { return home_.path() / "Music" / "My Crate"; }

  static std::unique_ptr<TempDir> rendered_;
  static std::vector<fs::path> tracks_;
  TempDir home_;
};

std::unique_ptr<TempDir> FingerprintCommandTest::rendered_;
std::vector<fs::path> FingerprintCommandTest::tracks_;

TEST_F(FingerprintCommandTest, NamesATrackFromItsTagsOrItsFileName) {
  // 01.flac says nothing in its file name, so its names must come from the tags. The WAV gets no
  // tag options, so its names must come from the text on either side of " - ".
  encode(tracks_[0], music() / "01.flac", {"-metadata", "artist=Rhythim", "-metadata", "title=Strings"});
  encode(tracks_[1], music() / "Kerri Chandler - Rain.wav");
  // One unreadable file must not fail the run: it is named on standard error, while the exit
  // status stays 0 and the count stays at 2.
  writeFile(music() / "broken.mp3", "not audio at all");
  const auto indexed = tunewright({"fingerprint", music().string()});
  EXPECT_EQ(indexed.exitStatus, 0) << indexed.standardError;
  EXPECT_NE(indexed.standardError.find("broken.mp3"), std::string::npos) << indexed.standardError;
  EXPECT_NE(indexed.standardError.find("2 tracks in the index (2 added"), std::string::npos) << indexed.standardError;

  const struct {
    fs::path track;
    const char* artist;
    const char* title;
  } cases[] = {{tracks_[0], "Rhythim", "Strings"}, {tracks_[1], "Kerri Chandler", "Rain"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Cut from the render, not from the encoded copy. It starts 8 s in, so the offset must come
    // back as 7 to 9 s.
    excerpt(c.track, home_.path() / "heard.wav", 8, 10);
    const auto heard = tunewright({"identify", (home_.path() / "heard.wav").string(), "--json"});
    ASSERT_EQ(heard.exitStatus, 0) << heard.standardError;
    const auto answer = nlohmann::json::parse(heard.standardOutput);
    EXPECT_EQ(answer["artist"], c.artist);
    EXPECT_EQ(answer["title"], c.title);
    EXPECT_NEAR(answer["offset"].get<double>(), 8, 1);
    EXPECT_NEAR(answer["speed"].get<double>(), 1, 0.006);
    for (const char* key : {"file", "keyLock", "confidence"}) EXPECT_TRUE(answer.contains(key)) << key;
  }
  // The third track was never encoded into music(), so finding nothing is the right answer: status
  // 1, with the message on standard output even under --json.
  excerpt(tracks_[2], home_.path() / "stranger.wav", 8, 10);
  const auto stranger = tunewright({"identify", (home_.path() / "stranger.wav").string(), "--json"});
  EXPECT_EQ(stranger.exitStatus, 1);
  EXPECT_NE(stranger.standardOutput.find("not in your fingerprinted music"), std::string::npos);
}

TEST_F(FingerprintCommandTest, ASecondRunDoesOnlyWhatChanged) {
  encode(tracks_[0], music() / "a.wav");
  encode(tracks_[1], music() / "b.wav");
  ASSERT_EQ(tunewright({"fingerprint", music().string()}).exitStatus, 0);
  const auto again = tunewright({"fingerprint", music().string()});
  EXPECT_NE(again.standardError.find("2 tracks in the index (0 added, 0 changed, 0 gone"), std::string::npos)
      << again.standardError;

  encode(tracks_[2], music() / "a.wav"); // the same name, other music
  fs::remove(music() / "b.wav");
  // a.wav keeps its path but has new content, so it counts as changed, not as one gone and one
  // added. Without b.wav, 2 tracks become 1.
  const auto changed = tunewright({"fingerprint", music().string()});
  EXPECT_NE(changed.standardError.find("1 tracks in the index (0 added, 1 changed, 1 gone"), std::string::npos)
      << changed.standardError;
  excerpt(tracks_[2], home_.path() / "heard.wav", 5, 10);
  const auto heard = tunewright({"identify", (home_.path() / "heard.wav").string(), "--json"});
  ASSERT_EQ(heard.exitStatus, 0) << heard.standardError;
  EXPECT_EQ(nlohmann::json::parse(heard.standardOutput)["file"], (music() / "a.wav").string());
}

TEST_F(FingerprintCommandTest, FailuresSayWhatIsWrong) {
  excerpt(tracks_[0], home_.path() / "heard.wav", 5, 10);
  // Status 1 is a command that failed, 2 one called without its argument. This home has no index,
  // as the first case needs; none.wav must still be reported as missing, so that complaint comes
  // before the one about the index.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } cases[] = {
      {{"identify", (home_.path() / "heard.wav").string()}, 1, "run tunewright fingerprint first"},
      {{"identify", (home_.path() / "none.wav").string()}, 1, "no such audio file"},
      {{"fingerprint", (home_.path() / "nowhere").string()}, 1, "no such folder"},
      {{"identify"}, 2, "identify"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
    const auto run = tunewright(c.arguments);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_NE(run.standardError.find(c.message), std::string::npos) << run.standardError;
  }
  // A damaged index is named, not read.
  fs::create_directories(home_.path() / "data" / "Tunewright");
  // Nine bytes: the eight that open an index file, then one byte of the four-byte track count, so
  // reading the count runs out of data.
  writeFile(home_.path() / "data" / "Tunewright" / "fingerprints.bin", "TWFPRNT1\x05");
  const auto damaged = tunewright({"identify", (home_.path() / "heard.wav").string()});
  EXPECT_EQ(damaged.exitStatus, 1);
  EXPECT_NE(damaged.standardError.find("cut short"), std::string::npos) << damaged.standardError;
}

} // namespace
} // namespace tunewright::testing
