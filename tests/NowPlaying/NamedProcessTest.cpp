// Readers against real processes found in the real process table (and by the
// real lsof). The
// application names are fixed, so this suite holds a lock against itself; and
// every stand-in answers only its own test's token, so a whole detection pass
// of another suite running meanwhile finds no track here. Other checkouts may
// run this suite on the same machine at the same time, so no test here counts
// on a name being absent machine-wide (the suites with stand-in tools do that).
#include "support/NamedProcess.h"
#include "Platform/Linux/ListeningSockets.h"
#include "Platform/Linux/Pgrep.h"
#include "Platform/Linux/ProcProcessTable.h"
#include "Services/NowPlaying/SeratoDetector.h"
#include "Services/NowPlaying/VirtualDJDetector.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tunewright {
namespace {

using namespace std::chrono_literals;
using testing::NamedProcess;
using testing::TempDir;

class RealTools : public ::testing::Test {
protected:
  RealTools() {
    base.home = home.path();
    base.variable = [this](std::string_view name) {
      return name == VirtualDJDetector::tokenVariable ? token : std::string();
    };
  }
  /// The machine as it is now: a fresh look at the process table for each question.
  DetectionEnvironment environment() const {
    DetectionEnvironment fresh = base;
    fresh.processes = std::make_shared<linux_desktop::ProcProcessTable>();
    return fresh;
  }
  TempDir home;
  const std::string secret = testing::uniqueProcessName("token");
  std::string token = secret;
  DetectionEnvironment base;
  VirtualDJDetector::NetworkControl quick{"127.0.0.1", 300ms, 500ms};
};

TEST_F(RealTools, VirtualDJsListeningPortAnswersWithTheMasterDeck) {
  NamedProcess virtualdj("virtualdj",
                         {"Strobe|||deadmau5|||For Lack|||Progressive|||128.00|||8A", "--silent", "--token", secret},
                         VIRTUALDJ_STAND_IN);
  const int answering = std::stoi(virtualdj.readLine());
  const int silent = std::stoi(virtualdj.readLine());
  auto ports = VirtualDJDetector::listeningPorts(environment());
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
  EXPECT_EQ(std::count(ports.begin(), ports.end(), answering), 1);
  EXPECT_EQ(std::count(ports.begin(), ports.end(), silent), 1);
  EXPECT_EQ(linux_desktop::ListeningSockets::portsByLsof(linux_desktop::Pgrep::processIDs("virtualdj"),
                                                         linux_desktop::ProcessSources{}.lsof),
            ports)
      << "the kernel's tables answer as lsof does";
  EXPECT_EQ(VirtualDJDetector::current(environment(), quick),
            (NowPlayingTrack{"Strobe", "deadmau5", "For Lack", "Progressive", 128, "8A", "VirtualDJ",
                             "VirtualDJ master-deck metadata"}));
}

TEST_F(RealTools, AWrongTokenOrAPausedDeckFallsBackToTheHistory) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  testing::writeFile(home / "Documents/VirtualDJ/History/set.m3u",
                     "#EXTVDJ:<lastplaytime>" + std::to_string(now - 5) +
                         "</lastplaytime><songlength>600</songlength>\n/Music/History - Track.mp3\n");
  {
    NamedProcess virtualdj("virtualdj", {"Live|||Artist|||al|||ge|||1|||k", "--token", secret}, VIRTUALDJ_STAND_IN);
    virtualdj.readLine();
    token = "wrong";
    EXPECT_EQ(VirtualDJDetector::current(environment(), quick).value().detection, "VirtualDJ play history");
    token = "";
    EXPECT_EQ(VirtualDJDetector::current(environment(), quick).value().detection, "VirtualDJ play history");
    token = secret;
    EXPECT_EQ(VirtualDJDetector::current(environment(), quick).value().detection, "VirtualDJ master-deck metadata");
  }
  NamedProcess paused("virtualdj", {"", "--token", secret}, VIRTUALDJ_STAND_IN);
  paused.readLine();
  EXPECT_EQ(VirtualDJDetector::current(environment(), quick).value().title, "Track");
}

TEST_F(RealTools, OnlyProcessesWithTheWholeNameCount) {
  NamedProcess other("virtualdj2", {"X|||Y|||al|||ge|||1|||k", "--token", secret}, VIRTUALDJ_STAND_IN);
  const int port = std::stoi(other.readLine());
  auto ports = VirtualDJDetector::listeningPorts(environment());
  EXPECT_EQ(std::count(ports.begin(), ports.end(), port), 0);
}

TEST_F(RealTools, SeratoIsFoundByAnyOfItsProcessNames) {
  auto database = home / "Music/_Serato_/Library/master.sqlite";
  testing::executeSql(database, "CREATE TABLE history_entry (id INTEGER PRIMARY KEY, name TEXT, artist TEXT, "
                                "album TEXT, genre TEXT, bpm REAL, key TEXT, app_name TEXT, played INTEGER, "
                                "start_time INTEGER, end_time INTEGER);"
                                "INSERT INTO history_entry VALUES (1, 'Song', 'Artist', '', '', 124, '8A', "
                                "'Serato DJ Pro', 1, 100, -1);");
  for (const char* name : {"Serato DJ Pro", "Serato DJ Lite", "serato dj"}) {
    NamedProcess serato(name);
    EXPECT_EQ(SeratoDetector::current(environment()).value().title, "Song") << name;
  }
}

} // namespace
} // namespace tunewright
