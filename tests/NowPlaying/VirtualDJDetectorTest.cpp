/*
 * Tests the two sources of a VirtualDJ track, the local network control and the history playlists,
 * plus the process check that comes before both. The network cases run a loopback server in the
 * test process and vary its reply, or use ports that refuse or stay silent. The history cases
 * write playlists into a temporary home and read them against a fixed clock, so the age of an
 * entry is exact. In the failures tried here queryNetworkControl throws, while firstTrackOnPorts
 * and currentHistory return an empty optional.
 */
#include "Services/NowPlaying/VirtualDJDetector.h"

#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/HttpClient.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "fakes/FakeProcessTable.h"
#include "support/DetectionErrors.h"
#include "support/TempDir.h"

#include "support/LoopbackHttpServer.h"
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace tunewright {
namespace {

using testing::raisesNoActiveSession;

using namespace VirtualDJDetector;
using namespace std::chrono_literals;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

constexpr int64_t nowSeconds = 1700000000;

DetectionEnvironment baseEnvironment(const TempDir& home) {
  DetectionEnvironment environment;
  environment.home = home.path();
  environment.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(nowSeconds)); };
  environment.variable = [](std::string_view) { return std::string(); };
  return environment;
}

TEST(VirtualDJScript, IsTheMasterDeckQueryOf317Characters) {
  EXPECT_EQ(masterDeckScript().size(), 317u);
  EXPECT_EQ(masterDeckScript(),
            "deck master play ? deck master is_audible ? get_text '`deck master get_loaded_song \"title\"`|||`deck "
            "master get_loaded_song \"artist\"`|||`deck master get_loaded_song \"album\"`|||`deck master "
            "get_loaded_song \"genre\"`|||`deck master get_loaded_song \"bpm\"`|||`deck master get_loaded_song "
            "\"key\"`' : get_text '' : get_text ''");
  // The wait is longer than the request time-out, so by default a silent port ends with the
  // request's own error rather than with the end of the wait.
  EXPECT_EQ(NetworkControl{}.requestTimeout, 700ms);
  EXPECT_EQ(NetworkControl{}.replyWait, 1000ms);
  EXPECT_EQ(NetworkControl{}.host, "127.0.0.1");
}

// The playlist entry is current from the start, 10 seconds into 240, so the empty first answer can
// come only from the process check.
TEST(VirtualDJProcess, WithoutAVirtualDJProcessNothingElseIsLookedAt) {
  TempDir home;
  DetectionEnvironment environment = baseEnvironment(home);
  writeFile(home / "Documents/VirtualDJ/History/set.m3u",
            "#EXTVDJ:<lastplaytime>" + std::to_string(nowSeconds - 10) +
                "</lastplaytime><songlength>240</songlength>\n/M/A - B.mp3\n");
  EXPECT_EQ(VirtualDJDetector::current(environment), std::nullopt);
  auto processes = testing::fakeProcesses();
  processes->run("virtualdj", {11});
  environment.processes = processes;
  EXPECT_EQ(VirtualDJDetector::current(environment).value().title, "B") << "no ports: the history answers";
}

// A loopback server playing the network control in this process.
class NetworkControlServer : public ::testing::Test {
protected:
  void SetUp() override {
    server.handle("GET", "/query", [this](const httplib::Request& request, httplib::Response& response) {
      // Lets one request at a time use these members. A case changes reply and status between
      // queries, and the next request picks them up.
      std::lock_guard guard(mutex);
      scripts.push_back(request.get_param_value("script"));
      response.status = status;
      response.set_content(reply, "text/plain");
    });
    server.start();
  }

  NowPlayingTrack query() { return queryNetworkControl(server.port(), environment, control); }

  testing::LoopbackHttpServer server;
  std::mutex mutex;
  std::string reply;
  int status = 200;
  std::vector<std::string> scripts;
  TempDir home;
  DetectionEnvironment environment = baseEnvironment(home);
  NetworkControl control;
};

TEST_F(NetworkControlServer, SixPartsGiveTheMasterDecksTrack) {
  reply = " Song|||Artist|||Album|||House|||124.00|||8A \n";
  EXPECT_EQ(query(), (NowPlayingTrack{"Song", "Artist", "Album", "House", 124, "8A", "VirtualDJ",
                                      "VirtualDJ master-deck metadata"}));
  EXPECT_EQ(scripts, std::vector<std::string>{masterDeckScript()}) << "the script arrives unchanged";
  // Splits into Song, Artist, an empty album, a genre of one space, 124% and an empty key, which
  // is still six parts. The BPM comes from the leading number, so 124% gives 124.
  reply = "Song|||Artist|||||| |||124%|||";
  auto track = query();
  EXPECT_EQ(track.bpm, 124);
  EXPECT_EQ(track.genre, " ") << "parts are taken as they stand";
  reply = "Song|||Artist|||A|||G|||fast|||8A";
  EXPECT_EQ(query().bpm, 0);
  reply = "Song|||Artist|||A|||G|||inf|||8A";
  EXPECT_EQ(query().bpm, 0) << "a number that cannot be shown is no BPM";
  status = 500;
  reply = "Song|||Artist|||A|||G|||120|||8A";
  EXPECT_EQ(query().title, "Song") << "the status code is not looked at";
}

TEST_F(NetworkControlServer, ManySilentPortsAreAskedAtOnceWithinOneWait) {
  reply = "Song|||Artist|||A|||G|||120|||8A";
  std::vector<std::unique_ptr<testing::SilentPort>> silent;
  std::vector<int> ports;
  // The port that answers comes last, so the eight silent ones must not use up the wait before it.
  for (int i = 0; i < 8; ++i) ports.push_back(silent.emplace_back(std::make_unique<testing::SilentPort>())->port());
  ports.push_back(server.port());
  control.requestTimeout = 400ms;
  control.replyWait = 600ms;
  const auto start = std::chrono::steady_clock::now();
  const auto track = firstTrackOnPorts(ports, environment, control);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(track);
  EXPECT_EQ(track->title, "Song");
  // One wait for all: asked one after another, the silent ports alone would take 8 x 400 ms.
  EXPECT_LT(elapsed, 2 * control.replyWait);

  ports.pop_back();
  EXPECT_EQ(firstTrackOnPorts(ports, environment, control), std::nullopt);
  EXPECT_EQ(firstTrackOnPorts({}, environment, control), std::nullopt);
}

TEST_F(NetworkControlServer, AnswersOfAnotherFormAreNoActiveSession) {
  // Five or seven parts are refused as well as blank replies, and title and artist must not be
  // empty: "Song||||||A" splits into Song, an empty artist and A. The last answer has six parts,
  // but its \xFF byte cannot occur in UTF-8.
  for (const char* answer :
       {"", "   ", "Song|||Artist|||Album|||House|||124.00", "Song|||Artist|||Album|||House|||124.00|||8A|||extra",
        "|||Artist|||A|||G|||1|||K", "Song||||||A|||G|||1|||K", "Song|||Artist|||A\xFF|||G|||1|||K"}) {
    reply = answer;
    EXPECT_TRUE(raisesNoActiveSession([&] { query(); })) << answer;
  }
}

TEST_F(NetworkControlServer, TheTokenIsSentOnlyWhenSet) {
  reply = "S|||A|||al|||ge|||1|||k";
  std::string token;
  environment.variable = [&](std::string_view name) {
    return name == "VIRTUALDJ_NETWORK_CONTROL_TOKEN" ? token : std::string();
  };
  query();
  token = "s3cret";
  query();
  auto received = server.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].headerCount("Authorization"), 0u);
  EXPECT_EQ(received[1].header("Authorization"), "Bearer s3cret");
}

TEST_F(NetworkControlServer, AProxyFromTheEnvironmentIsNeverUsed) {
  // Nothing accepts connections on this port, so a request sent through the proxy would fail
  // instead of returning the title.
  testing::RefusingPort proxy;
  testing::ScopedEnv httpProxy("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
  testing::ScopedEnv allProxy("ALL_PROXY", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
  reply = "S|||A|||al|||ge|||1|||k";
  environment.variable = [](std::string_view) { return std::string("s3cret"); };
  EXPECT_EQ(query().title, "S");
  EXPECT_EQ(server.received().size(), 1u);
}

TEST(VirtualDJNetworkControl, APortWithoutAServerFailsWithTheHttpClientsError) {
  TempDir home;
  testing::RefusingPort refusing;
  EXPECT_THROW(queryNetworkControl(refusing.port(), baseEnvironment(home)), HttpError);
}

TEST(VirtualDJNetworkControl, APortThatNeverAnswersFailsByTheRequestsTimeOut) {
  TempDir home;
  testing::SilentPort silent;
  // The request gives up after 150 ms, well inside the wait of 3000 ms, so its own error reaches
  // the caller.
  EXPECT_THROW(queryNetworkControl(silent.port(), baseEnvironment(home), {"127.0.0.1", 150ms, 3000ms}), HttpError);
}

TEST(VirtualDJNetworkControl, AWaitThatEndsFirstGivesTheNoAnswerError) {
  TempDir home;
  testing::SilentPort silent;
  try {
    // The limits are the other way round here: the wait ends at 150 ms while the request could go
    // on for 5000 ms, so the caller gets the error with code -1.
    queryNetworkControl(silent.port(), baseEnvironment(home), {"127.0.0.1", 5000ms, 150ms});
    FAIL() << "no error";
  } catch (const TunewrightError& error) {
    EXPECT_EQ(error.code(), -1);
  }
}

// History playlists and the track list in a temporary VirtualDJ home.
class VirtualDJHistory : public ::testing::Test {
protected:
  std::filesystem::path history(const std::string& name = "2026-12-18.m3u") {
    return home / "Documents/VirtualDJ/History" / name;
  }
  // Writes one entry as a tag line followed by the path line. The start is given as seconds before
  // the fixed clock, so an ago of 100 becomes 1699999900 and a negative one lies in the future. An
  // empty time leaves the time tag out.
  static std::string entry(const std::string& path, int64_t ago, int64_t length = 240, const std::string& time = "") {
    std::string tags = "#EXTVDJ:<filesize>1234</filesize>";
    if (!time.empty()) tags += "<time>" + time + "</time>";
    tags += "<lastplaytime>" + std::to_string(nowSeconds - ago) + "</lastplaytime>";
    tags += "<songlength>" + std::to_string(length) + "</songlength>";
    return tags + "\n" + path + "\n";
  }
  // A missing track fails the case with bad_optional_access.
  NowPlayingTrack read() { return currentHistory(environment).value(); }
  bool none() { return !currentHistory(environment); }

  TempDir home;
  DetectionEnvironment environment = baseEnvironment(home);
};

TEST_F(VirtualDJHistory, TheLastEntryOfTheNewestPlaylistWhileItPlays) {
  writeFile(history(), entry("/Music/Old - Song.mp3", 500) + entry("/Music/Artist - Title.mp3", 100));
  EXPECT_EQ(read(), (NowPlayingTrack{"Title", "Artist", "", "", 0, "", "VirtualDJ", "VirtualDJ play history"}));
}

TEST_F(VirtualDJHistory, TheTrackListNamesTheEntryByItsPlayTime) {
  // This file name has no hyphen, so artist and title can come only from the track list. The time
  // is trimmed to 21:30 before it is compared.
  writeFile(history(), entry("/Music/file.mp3", 100, 240, " 21:30 "));
  writeFile(
      home / "Documents/VirtualDJ/History/tracklist.txt",
      "21:25 : Someone - Else\r\n21:30 : DJ X - Anthem\r\n\r\n21:30 : DJ X - Anthem (Edit)\n 21:30 :  Later - Wins \n"
      "21:305 : Not - This\n");
  // Three lines carry 21:30 and the last of them wins; 21:305 is a different time although it
  // begins with the same characters. Spaces around the names are dropped.
  EXPECT_EQ(read().artist, "Later");
  EXPECT_EQ(read().title, "Wins");
  writeFile(home / "Documents/VirtualDJ/History/tracklist.txt", "21:30 : DJ X - Anthem\n");
  EXPECT_EQ(read().artist, "DJ X");
  EXPECT_EQ(read().title, "Anthem");
}

TEST_F(VirtualDJHistory, TheFileNameSplitsAtTheFirstHyphen) {
  // Only the last extension is removed, so Title.remix.flac keeps Title.remix. Hyphens at the
  // start are passed over, and those after the split stay in the title: a--b gives a and -b.
  const std::pair<const char*, std::pair<const char*, const char*>> cases[] = {
      {"/Music/Jay-Z - Track.mp3", {"Jay", "Z - Track"}},
      {"/Music/Artist - Title.remix.flac", {"Artist", "Title.remix"}},
      {"C:/Music/--Lead - In.mp3", {"Lead", "In"}},
      {"/Music/a--b.mp3", {"a", "-b"}},
  };
  for (const auto& [path, expected] : cases) {
    writeFile(history(), entry(path, 10));
    auto track = read();
    EXPECT_EQ(track.artist, expected.first) << path;
    EXPECT_EQ(track.title, expected.second) << path;
  }
  // Without both an artist and a title there is no track. In -Leading the only hyphen is at the
  // start and makes no split; in "a - " the title is blank once trimmed.
  for (const char* path : {"/Music/NoHyphen.mp3", "/Music/Trailing-.mp3", "/Music/-Leading.mp3", "/Music/a - .mp3"}) {
    writeFile(history(), entry(path, 10));
    EXPECT_TRUE(none()) << path;
  }
}

TEST_F(VirtualDJHistory, AnEntryCountsFromItsStartToItsEndInclusive) {
  // Zero is the second the track starts and 240 its full length; 241 is past the end and -1 has
  // not started yet.
  const std::pair<int64_t, bool> cases[] = {{0, true}, {240, true}, {241, false}, {-1, false}};
  for (auto [ago, playing] : cases) {
    writeFile(history(), entry("/M/A - B.mp3", ago));
    EXPECT_EQ(!none(), playing) << ago;
  }
}

TEST_F(VirtualDJHistory, EntriesWithoutUsableTagsAreNotPlaying) {
  const std::string cases[] = {
      "#EXTVDJ:<songlength>240</songlength>\n/M/A - B.mp3\n",                                         // no lastplaytime
      "#EXTVDJ:<lastplaytime>" + std::to_string(nowSeconds - 10) + "</lastplaytime>\n/M/A - B.mp3\n", // no length
      "#EXTVDJ:<lastplaytime>soon</lastplaytime><songlength>240</songlength>\n/M/A - B.mp3\n",
      "/M/A - B.mp3\n",          // the entry is the first line
      "#EXTM3U\n/M/A - B.mp3\n", // no #EXTVDJ line before it
      "#EXTVDJ:<lastplaytime>" + std::to_string(nowSeconds - 10) +
          "</lastplaytime><songlength>240</songlength>\n", // no path
      "",
      "\n\n\n",
  };
  for (const auto& content : cases) {
    writeFile(history(), content);
    EXPECT_TRUE(none()) << content;
  }
}

TEST_F(VirtualDJHistory, LineBreaksCommentsAndLongLinesAreTolerated) {
  std::string crlf = entry("/M/A - B.mp3", 10);
  crlf = text::replacingAll(crlf, "\n", "\r\n");
  writeFile(history(), crlf + "\r\n# a comment after the entry\r\n   \r\n");
  EXPECT_EQ(read().title, "B");

  // Puts 1 MiB of filler between the line's prefix and its tags, so a reader that cut long lines
  // or took a shorter tail would lose the entry.
  std::string tags = "#EXTVDJ:" + std::string(1 << 20, 'x') + "<LastPlayTime>" + std::to_string(nowSeconds - 5) +
                     "</LastPlayTime><SONGLENGTH>60</SONGLENGTH>";
  writeFile(history(), tags + "\n/M/Long - Line.mp3");
  EXPECT_EQ(read().artist, "Long") << "tags are matched without regard to case";
}

TEST_F(VirtualDJHistory, ALineWithBytesThatAreNotTextIsSkippedAlone) {
  // The length is passed because the text holds a zero byte, at which a plain C string would end.
  writeFile(history(), entry("/M/A - B.mp3", 10) + std::string("\xFF\xFE\x00\x01garbage", 11));
  EXPECT_EQ(read().title, "B");
  writeFile(history(), entry("/M/Old \xFF - Song.mp3", 500) + entry("/M/A - B.mp3", 10));
  EXPECT_EQ(read().title, "B");
  writeFile(history(), entry("/M/A - B.mp3", 10) + std::string("# zero bytes \x00\x00 are valid text\n", 31));
  EXPECT_EQ(read().title, "B");
  writeFile(history(), entry("/M/A - B\xFF.mp3", 10)); // the entry itself: nothing is playing
  EXPECT_TRUE(none());
  writeFile(history(), entry("/M/file.mp3", 10, 240, "21:30"));
  // The line that is not text is the last match for 21:30, so dropping it leaves the earlier one
  // to name the track.
  writeFile(home / "Documents/VirtualDJ/History/tracklist.txt", "21:30 : DJ X - Anthem\n21:30 : Bad \xFF - Line\n");
  EXPECT_EQ(read().artist, "DJ X");
}

TEST_F(VirtualDJHistory, AFifoOrADeviceInTheFolderNeitherBlocksNorGrows) {
  using namespace std::filesystem;
  writeFile(history("older.m3u"), entry("/M/Still - Here.mp3", 10));
  // Dated an hour back so that the fifo is newer and would be chosen if kinds of file were not
  // told apart.
  last_write_time(history("older.m3u"), file_time_type::clock::now() - 1h);
  // Opening a fifo that has no writer blocks by default, and /dev/zero never reaches an end, so
  // neither can be read like a playlist.
  ASSERT_EQ(mkfifo(history("fifo.m3u").c_str(), 0600), 0);
  create_symlink("/dev/zero", history("zero.m3u"));
  create_symlink("/dev/zero", home / "Documents/VirtualDJ/History/tracklist.txt");
  // On a thread of its own: a reader that blocks fails here instead of hanging the suite.
  auto done = std::make_shared<std::promise<std::string>>();
  auto answer = done->get_future();
  // The promise is shared and the environment copied, because the detached thread may outlive the
  // case if the reader blocks. Exceptions become text, since one escaping the thread would end the
  // whole program.
  std::thread([done, environment = environment] {
    try {
      done->set_value(currentHistory(environment).value().artist);
    } catch (const std::exception& error) {
      done->set_value(std::string("error: ") + error.what());
    }
  }).detach();
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready) << "the reader blocked";
  EXPECT_EQ(answer.get(), "Still");
}

TEST_F(VirtualDJHistory, OnlyTheEndOfALongHistoryIsRead) {
  // A sparse file of 64 MB of zero bytes, then the entry: the tail holds it.
  const auto file = history();
  writeFile(file, "");
  std::filesystem::resize_file(file, std::uintmax_t{64} << 20);
  // The leading line break ends the run of zero bytes, so the tag line starts a line of its own.
  std::ofstream(file, std::ios::app | std::ios::binary) << "\n" << entry("/M/Long - Night.mp3", 10);
  EXPECT_EQ(read().artist, "Long");
}

TEST_F(VirtualDJHistory, OnlyTheNewestPlaylistIsRead) {
  using namespace std::filesystem;
  writeFile(history("older.m3u"), entry("/M/Old - Current.mp3", 10));
  writeFile(history("newer.M3U"), entry("/M/New - Ended.mp3", 1000));
  // Keeps the latest write time of the three at first, so only its extension rules it out.
  writeFile(history("newest.txt"), entry("/M/Not - Playlist.mp3", 10));
  const auto base = file_time_type::clock::now();
  last_write_time(history("older.m3u"), base - 2h);
  last_write_time(history("newer.M3U"), base - 1h);
  EXPECT_TRUE(none()) << "the newest playlist has no current entry";
  // Makes the older list the newest, and its current entry now answers; before this it did not
  // serve as a fallback.
  last_write_time(history("older.m3u"), base);
  EXPECT_EQ(read().artist, "Old");
}

TEST_F(VirtualDJHistory, TheApplicationSupportFolderWinsWhenItExists) {
  EXPECT_EQ(homeFolder(home.path()), home / "Documents/VirtualDJ");
  writeFile(history(), entry("/M/Documents - Folder.mp3", 10));
  EXPECT_EQ(read().artist, "Documents");
  // An empty folder is enough to switch: existence decides, not content, so the history under
  // Documents is no longer read.
  std::filesystem::create_directories(home / "Library/Application Support/VirtualDJ");
  EXPECT_EQ(homeFolder(home.path()), home / "Library/Application Support/VirtualDJ");
  EXPECT_TRUE(none()) << "that folder has no history";
  writeFile(home / "Library/Application Support/VirtualDJ/History/set.m3u", entry("/M/Support - Folder.mp3", 10));
  EXPECT_EQ(read().artist, "Support");
}

TEST(VirtualDJTags, FirstMatchIgnoringCaseUntrimmed) {
  EXPECT_EQ(tagValue("time", "#EXTVDJ:<time> 21:30 </time><time>22:00</time>"), " 21:30 ");
  EXPECT_EQ(tagValue("time", "<TIME>x</TIME>"), "x");
  // An empty element gives an empty string, while an unclosed or absent tag gives nullopt, so a
  // caller can tell the two apart.
  EXPECT_EQ(tagValue("time", "<time></time>"), "");
  EXPECT_EQ(tagValue("time", "<time>open"), std::nullopt);
  EXPECT_EQ(tagValue("songlength", "<time>1</time>"), std::nullopt);
}

} // namespace
} // namespace tunewright
