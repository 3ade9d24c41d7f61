/*
 * Runs the Mixxx detector against a temporary home with a real SQLite library and fakes for the
 * desktop, the processes and the clock. A pass finds the Mixxx application, reads its window
 * titles from accessibility or else the window list, and looks the displayed text up in the
 * library. When no title can be read, the set log may answer, provided its newest entry still fits
 * the clock and the start of Mixxx. The outcomes are a track, an empty optional for nothing on
 * air, and an error for paused. The closing tests cover the timestamp parser the set log's times
 * depend on.
 */
#include "Services/NowPlaying/MixxxDetector.h"

#include "Models/MixxxTimestamp.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeProcessTable.h"
#include "fakes/FakeWindowList.h"
#include "fakes/FakeWorkspace.h"
#include "support/DetectionErrors.h"
#include "support/MixxxLibrary.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace tunewright {
namespace {

using namespace std::chrono;
using testing::FakeAccessibility;
using testing::FakeWindowList;
using testing::FakeWorkspace;

// Ties the fakes together: the workspace entry, the process start time, the accessibility
// application and the window list rows have to carry the same pid to count as Mixxx's.
constexpr int32_t mixxxPid = 5150;

sys_seconds utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// Takes the artist first, as a display text does, while NowPlayingTrack is filled title first; the
// swap happens here. An empty string or a bpm of 0 stands for a value the detector did not find.
NowPlayingTrack mixxxTrack(std::string artist, std::string title, std::string album = "", std::string genre = "",
                           double bpm = 0, std::string key = "") {
  return {std::move(title),
          std::move(artist),
          std::move(album),
          std::move(genre),
          bpm,
          std::move(key),
          "Mixxx",
          "Mixxx current-track metadata"};
}

// GoogleTest builds a new fixture for each test, so library rows, windows and clock changes do not
// carry over. The fakes are shared with the environments handed out, which lets a test change them
// between two passes.
class MixxxDetectorTest : public ::testing::Test {
protected:
  testing::TempDir home;
  std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
  std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
  std::shared_ptr<FakeWindowList> windowList = std::make_shared<FakeWindowList>();
  // Two minutes after the 21:30:00 stamp that many tests log, so an entry is current here if its
  // track lasts at least 120 seconds.
  system_clock::time_point now = utc(2024, 5, 1, 21, 32, 0);
  // Built from home, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  std::filesystem::path library = home / ".mixxx/mixxxdb.sqlite";
  std::shared_ptr<testing::FakeProcessTable> processes = testing::fakeProcesses(); ///< Mixxx among them

  // Another application stands first in the list, so the detector has to pick Mixxx out. The start
  // at 21:00 lies before the set log entries the tests write at 21:30; a later start would make
  // those entries count as left over from an earlier run.
  void SetUp() override {
    workspace->applications = {{"org.kde.dolphin", "Dolphin", 11, false}, {"mixxx", "Mixxx", mixxxPid, false}};
    testing::createMixxxLibrary(library);
    mixxxStartedAt(utc(2024, 5, 1, 21, 0, 0));
  }

  void mixxxStartedAt(sys_seconds start) { processes->starts[mixxxPid] = start; }

  DetectionEnvironment environment() {
    DetectionEnvironment e;
    e.home = home.path();
    e.processes = processes; // no process named mixxx; the desktop lists it
    // Reads the fixture's clock at the moment of the call, so a test moves time by assigning now,
    // even for an environment already built.
    e.now = [this] { return now; };
    e.workspace = workspace;
    e.accessibility = accessibility;
    e.windowList = windowList;
    return e;
  }

  // Mixxx's windows as the accessibility service lists them, by title.
  void accessibleWindows(std::vector<std::string> titles) {
    std::vector<ElementRef> windows;
    for (auto& title : titles) {
      auto window = testing::fakeElement();
      window->titled(std::move(title));
      windows.push_back(window);
    }
    // Replaces whatever an earlier call installed. With no titles Mixxx still has an application
    // element but no windows, which is how tests make the accessibility titles fall silent.
    auto app = testing::fakeApplication();
    app->windows(std::move(windows));
    accessibility->applications[mixxxPid] = app;
  }

  // Passes neither lookups nor title memory, so each call stands alone. Tests about what is kept
  // between passes call the detector with their own objects.
  std::optional<NowPlayingTrack> current() { return MixxxDetector::current(environment()); }
};

// Nothing on air is an answer, not an error.
void expectNothingOnAir(const std::function<std::optional<NowPlayingTrack>()>& call) {
  EXPECT_EQ(call(), std::nullopt);
}

// Paused is reported by throwing, unlike nothing on air, which is an empty return value. A call
// that returns normally is therefore a failure here.
void expectPaused(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const NowPlayingError& e) {
    EXPECT_EQ(e.kind(), NowPlayingError::Kind::playbackPaused);
    EXPECT_EQ(e.app(), "Mixxx");
  }
}

TEST_F(MixxxDetectorTest, TheTitleIsLookedUpInTheLibrary) {
  testing::addMixxxTrack(library, "Daft Punk", "One More Time", "Discovery", "House", "122.5", "8A");
  // The window without a track comes first and must be passed over. Padding and the " | Mixxx"
  // ending are removed before the lookup.
  accessibleWindows({"Preferences", "  Daft Punk - One More Time | Mixxx \n"});
  EXPECT_EQ(current(), mixxxTrack("Daft Punk", "One More Time", "Discovery", "House", 122.5, "8A"));
}

TEST_F(MixxxDetectorTest, WithoutALibraryRowTheTitleIsSplit) {
  // The only row is marked deleted, so the expected track holds just what the title gives: the
  // text before " - " as artist, the text after it as title.
  testing::addMixxxTrack(library, "Daft Punk", "One More Time", "", "", "NULL", "", "240", /*deleted=*/true);
  accessibleWindows({"Daft Punk - One More Time | Mixxx"});
  EXPECT_EQ(current(), mixxxTrack("Daft Punk", "One More Time"));
}

TEST_F(MixxxDetectorTest, LibraryMatchesTheWholeDisplayText) {
  struct Case {
    std::string rowArtist, rowTitle, bpm, display;
    NowPlayingTrack expected;
  };
  // The album tells the two ways apart: "Album" in the expected track means the row was found, an
  // empty album means the text was split. "A - B - C" finds the row "A" / "B - C" because artist
  // and title are compared joined together; without a row the split falls at the first " - ".
  // Quotes in a display text must reach the query as plain text.
  const Case cases[] = {
      {"Guns N' Roses", "Paradise City", "NULL", "Guns N' Roses - Paradise City",
       mixxxTrack("Guns N' Roses", "Paradise City", "Album")},
      {"A", "B - C", "127.5", "A - B - C", mixxxTrack("A", "B - C", "Album", "", 127.5)},
      {" Spaced ", " Out ", "128", "Spaced - Out", mixxxTrack("Spaced", "Out", "Album", "", 128)},
      {"X", "Y", "NULL", "A - B - C", mixxxTrack("A", "B - C")},          // no row: the split
      {"X", "Y", "NULL", "x' OR '1'='1", mixxxTrack("", "x' OR '1'='1")}, // no row, no split: the title alone
      {"", "Intro Tool", "124", "Intro Tool", mixxxTrack("", "Intro Tool", "Album", "", 124)}, // found by title
      {"Someone", "Intro Tool", "124", "Intro Tool", mixxxTrack("", "Intro Tool")}, // a row with artist is another
      {"X", "Y", "NULL", " ", mixxxTrack("", "")},                                  // nothing to show: nothing
  };
  for (const auto& c : cases) {
    // A library of its own for each case, so a row added for one cannot answer another.
    testing::TempDir otherHome;
    auto db = otherHome / ".mixxx/mixxxdb.sqlite";
    testing::createMixxxLibrary(db);
    testing::addMixxxTrack(db, c.rowArtist, c.rowTitle, "Album", "", c.bpm);
    auto e = environment();
    e.home = otherHome.path();
    // An empty expected title marks the blank display text, which raises an error instead of
    // giving a track.
    if (c.expected.title.empty()) {
      EXPECT_TRUE(testing::raisesNoActiveSession([&] { MixxxDetector::track(e, c.display); })) << c.display;
      continue;
    }
    EXPECT_EQ(MixxxDetector::track(e, c.display), c.expected) << c.display;
  }
}

// The lookup scans the whole library: a pass asks it only when the title or a
// library file changed, and a changed file is asked again at once.
TEST_F(MixxxDetectorTest, ATitleIsLookedUpAgainOnlyWhenItOrTheLibraryChanged) {
  testing::addMixxxTrack(library, "A", "B", "Old");
  testing::addMixxxTrack(library, "C", "D", "Other");
  // Lives across the passes below; it is what lets a later pass reuse an earlier answer.
  MixxxDetector::TitleLookups lookups;
  auto album = [&](std::string title) {
    accessibleWindows({std::move(title)});
    return MixxxDetector::current(environment(), &lookups).value().album;
  };
  EXPECT_EQ(album("A - B | Mixxx"), "Old");

  // Changed with its time and size put back: the same title keeps its answer.
  const auto size = std::filesystem::file_size(library);
  // File time and size are how a change is noticed. Restoring the time while the size stays equal
  // hides the update, so getting "Old" again proves that the library was not asked.
  const auto stamp = std::filesystem::last_write_time(library);
  testing::executeSql(library, "UPDATE library SET album = 'New' WHERE title = 'B'");
  std::filesystem::last_write_time(library, stamp);
  ASSERT_EQ(std::filesystem::file_size(library), size);
  EXPECT_EQ(album("A - B | Mixxx"), "Old");

  // One other title in between is enough to give up the answer kept for "A - B", which is then
  // read afresh and shows the hidden update.
  EXPECT_EQ(album("C - D | Mixxx"), "Other");
  EXPECT_EQ(album("A - B | Mixxx"), "New"); // a new title is looked up

  testing::executeSql(library, "UPDATE library SET album = 'Newer' WHERE title = 'B'");
  std::filesystem::last_write_time(library, stamp + seconds(1));
  EXPECT_EQ(album("A - B | Mixxx"), "Newer"); // so is a changed file

  testing::writeFile(library.string() + "-wal", "");
  testing::executeSql(library, "UPDATE library SET album = 'Newest' WHERE title = 'B'");
  // Puts back the time the previous lookup saw, so the time of the database file cannot reveal the
  // change; the log file beside it has to.
  std::filesystem::last_write_time(library, stamp + seconds(1));
  EXPECT_EQ(album("A - B | Mixxx"), "Newest"); // and a write-ahead log that appeared
}

TEST_F(MixxxDetectorTest, AmongEqualRowsTheNewestWins) {
  testing::addMixxxTrack(library, "A", "B", "Old");
  testing::addMixxxTrack(library, "A", "B", "New");
  EXPECT_EQ(MixxxDetector::track(environment(), "A - B").album, "New");
}

TEST_F(MixxxDetectorTest, TheWindowListServesWhenAccessibilityGivesNoTitle) {
  // No accessible application is set up in this test, so the window list has to answer. Rows
  // without a pid, with another pid or without a title are skipped, and a bare "Mixxx" does not
  // end the search while a later window names a track.
  accessibility->unknownStatus = AccessStatus::refused;
  windowList->windows = {{std::nullopt, std::string("Someone - Else | Mixxx")},
                         {mixxxPid + 1, std::string("Other - Process | Mixxx")},
                         {mixxxPid, std::nullopt},
                         {mixxxPid, std::string("Mixxx")},
                         {mixxxPid, std::string(" Artist - Title | Mixxx ")}};
  EXPECT_EQ(current(), mixxxTrack("Artist", "Title"));
}

// Stopped, cued or only in the headphones, Mixxx's title is "Mixxx": nothing
// is on air, however current the set log's newest entry looks.
TEST_F(MixxxDetectorTest, ATitleWithoutATrackMeansMixxxIsPaused) {
  // The entry runs from 21:30:00 for 240 seconds, to 21:34:00, and would be current at 21:32:00.
  // Raising paused therefore shows that a readable title keeps the set log from being asked.
  auto id = testing::addMixxxTrack(library, "Logged", "Track", "", "", "NULL", "", "240");
  testing::logMixxxTrack(library, id, "2024-05-01 21:30:00");
  for (const char* title : {"Mixxx", " | Mixxx", "   | Mixxx", "Mixxx | ", "Mixxx |  | A - B", "Preferences"}) {
    accessibleWindows({title});
    expectPaused([&] { current(); });
    // The same title again through the second source: accessibility has no windows now, so the
    // window list is read.
    accessibleWindows({});
    windowList->windows = {{mixxxPid, std::string(title)}};
    expectPaused([&] { current(); });
    windowList->windows.clear();
  }
  // No title at all (no window readable): the set log decides.
  windowList->windows = {
      {mixxxPid, std::nullopt}, {mixxxPid, std::string(" \n")}, {mixxxPid + 1, std::string("Mixxx")}};
  // A missing title, a blank one and one from another process all count as no title, unlike a bare
  // "Mixxx" from Mixxx itself.
  EXPECT_EQ(current(), mixxxTrack("Logged", "Track"));
}

// Today's title ends in " | Mixxx"; the form that lists every audible deck,
// loudest first, begins with "Mixxx | " and the first deck is on air.
TEST_F(MixxxDetectorTest, BothTitleFormsNameTheTrack) {
  testing::addMixxxTrack(library, "Daft Punk", "One More Time", "Discovery", "House", "122.0", "8A");
  struct Case {
    const char* title;
    NowPlayingTrack track;
  };
  // Only one "Mixxx" marker is taken off, at the end or at the start. In "A - B | C | Mixxx" the
  // inner bar thus stays in the title, "B | C", whereas after a leading "Mixxx | " the text stops
  // at the next bar, where another deck begins.
  const Case cases[] = {
      {"Mixxx | Daft Punk - One More Time | Lane 8 - Fingerprint",
       mixxxTrack("Daft Punk", "One More Time", "Discovery", "House", 122, "8A")},
      {"Mixxx | Lane 8 - Fingerprint | Daft Punk - One More Time", mixxxTrack("Lane 8", "Fingerprint")},
      {"Mixxx | Intro", mixxxTrack("", "Intro")},
      {"Mixxx | Mixxx2", mixxxTrack("", "Mixxx2")},
      {"A - B | C | Mixxx", mixxxTrack("A", "B | C")},
  };
  for (const auto& c : cases) {
    accessibleWindows({c.title});
    EXPECT_EQ(current(), c.track) << c.title;
    EXPECT_EQ(MixxxDetector::displayOf(c.title).has_value(), true) << c.title;
  }
}

// Mixxx quitting: its windows go, its process stays for seconds. What the
// titles said last decides whether the set log may speak for the silence.
TEST_F(MixxxDetectorTest, WithoutTitlesTheSetLogSpeaksOnlyForWhatNoTitleContradicted) {
  // With 600 seconds the entry lasts until 21:40:00, so at 21:32:00 only the remembered title can
  // silence it.
  auto id = testing::addMixxxTrack(library, "Logged", "Track", "", "", "NULL", "", "600");
  testing::logMixxxTrack(library, id, "2024-05-01 21:30:00");
  struct Case {
    const char* label;
    std::optional<std::string> lastTitle; ///< read at 21:31:00; none: no title was ever read
    bool onAir;                           ///< the logged track, with no title readable at 21:32:00
  };
  // Even a last title that agrees with the entry silences it: the title was read at 21:31:00,
  // after the 21:30:00 stamp, and has since gone.
  const Case cases[] = {
      {"NoTitleEverRead", std::nullopt, true},
      {"StoppedThenWindowsGone", "Mixxx", false},
      {"PlayingThenWindowsGone", "Logged - Track | Mixxx", false},
      {"AnotherTrackThenWindowsGone", "Other - Track | Mixxx", false},
  };
  for (const auto& c : cases) {
    // A new memory per case, or the first case would not be one where no title was ever read.
    MixxxDetector::TitleMemory memory;
    if (c.lastTitle) {
      now = utc(2024, 5, 1, 21, 31, 0);
      accessibleWindows({*c.lastTitle});
      try {
        // This pass is run for what it leaves in the memory. A bare "Mixxx" raises paused, which
        // is swallowed here, yet the title must be remembered all the same for the later silence
        // to hold.
        MixxxDetector::current(environment(), nullptr, &memory);
      } catch (const NowPlayingError&) {
      }
    }
    now = utc(2024, 5, 1, 21, 32, 0);
    accessibleWindows({});
    if (c.onAir) {
      EXPECT_EQ(MixxxDetector::current(environment(), nullptr, &memory), mixxxTrack("Logged", "Track")) << c.label;
    } else {
      expectNothingOnAir([&] { return MixxxDetector::current(environment(), nullptr, &memory); });
    }
  }

  // An entry logged after the last title, and a title of an earlier run, leave the set log its say.
  const auto newer = testing::addMixxxTrack(library, "Newer", "Track", "", "", "NULL", "", "600");
  // Logged 30 seconds after the title read at 21:31:00, so that title says nothing about this
  // entry.
  testing::logMixxxTrack(library, newer, "2024-05-01 21:31:30");
  MixxxDetector::TitleMemory memory;
  now = utc(2024, 5, 1, 21, 31, 0);
  accessibleWindows({"Logged - Track | Mixxx"});
  MixxxDetector::current(environment(), nullptr, &memory);
  now = utc(2024, 5, 1, 21, 32, 0);
  accessibleWindows({});
  EXPECT_EQ(MixxxDetector::current(environment(), nullptr, &memory), mixxxTrack("Newer", "Track"));
  now = utc(2024, 5, 1, 21, 31, 0);
  accessibleWindows({"Mixxx"});
  expectPaused([&] { MixxxDetector::current(environment(), nullptr, &memory); });
  // The bare title was read at 21:31:00, ten seconds before this start, so it belongs to the
  // earlier run. The entry of 21:31:30 is later than the start and may be reported.
  mixxxStartedAt(utc(2024, 5, 1, 21, 31, 10)); // Mixxx restarted since
  now = utc(2024, 5, 1, 21, 32, 0);
  accessibleWindows({});
  EXPECT_EQ(MixxxDetector::current(environment(), nullptr, &memory), mixxxTrack("Newer", "Track"));
}

TEST_F(MixxxDetectorTest, ATitleWithoutArtistIsTheTitleAloneAndEndsTheSearch) {
  auto id = testing::addMixxxTrack(library, "Logged", "Track");
  testing::logMixxxTrack(library, id, "2024-05-01 21:30:00");
  // A row with an empty artist is found by its title alone. "Intro" must not find it, since the
  // whole text is compared, and must not fall back to the logged track either.
  testing::addMixxxTrack(library, "", "Intro Tool", "Tools", "", "124", "");
  accessibleWindows({"Intro Tool | Mixxx"});
  EXPECT_EQ(current(), mixxxTrack("", "Intro Tool", "Tools", "", 124));
  accessibleWindows({"Intro | Mixxx"});
  EXPECT_EQ(current(), mixxxTrack("", "Intro"));
}

// Restarted with nothing played, Mixxx must not announce the last session's track.
TEST_F(MixxxDetectorTest, ASetLogEntryFromBeforeMixxxStartedIsNotCurrent) {
  auto id = testing::addMixxxTrack(library, "Last", "Session", "", "", "NULL", "", "600");
  testing::logMixxxTrack(library, id, "2024-05-01 21:30:00");
  // One second decides: an entry stamped 21:30:00 is refused when Mixxx started at 21:30:01 and
  // accepted when it started at 21:30:00, so an equal time counts as this run.
  mixxxStartedAt(utc(2024, 5, 1, 21, 30, 1));
  expectNothingOnAir([&] { return MixxxDetector::currentFromSetlog(environment()); });
  mixxxStartedAt(utc(2024, 5, 1, 21, 30, 0));
  EXPECT_EQ(MixxxDetector::currentFromSetlog(environment()).value().title, "Session");

  processes->starts.erase(mixxxPid);
  expectNothingOnAir([&] { return MixxxDetector::currentFromSetlog(environment()); }); // start unknown: not trusted
}

TEST_F(MixxxDetectorTest, MixxxNotRunningIsNothingOnAir) {
  workspace->applications = {{"org.kde.dolphin", "Dolphin", 11, false}};
  // The window stays readable under the old pid, but without Mixxx among the applications its
  // title must not be reported.
  accessibleWindows({"A - B | Mixxx"});
  expectNothingOnAir([&] { return current(); });
}

TEST_F(MixxxDetectorTest, TheApplicationIsKnownByIdentifierOrName) {
  struct Case {
    RunningApplication app;
    bool matches;
  };
  // Names are compared whole, ignoring case, outer blanks and an ".app" ending: " Mixxx.APP\n"
  // matches, "Mixxx Helper" and "mixxx2" do not.
  const Case cases[] = {{{"org.mixxx.mixxx", "", 1, false}, true},
                        {{"", " Mixxx.APP\n", 2, false}, true},
                        {{"", "mixxx", 3, false}, true},
                        {{"org.mixxx.Mixxx", "Mixxx", 4, false}, true},
                        {{"org.mixxx.mixxx2", "mixxx2", 5, false}, false},
                        {{"", "Mixxx Helper", 6, false}, false}};
  for (const auto& c : cases) {
    workspace->applications = {c.app};
    EXPECT_EQ(MixxxDetector::mixxxApplication(environment()).has_value(), c.matches) << c.app.name;
  }
  // Both entries match, one by name only and one by identifier as well; the first in the list is
  // taken.
  workspace->applications = {{"", "mixxx", 7, false}, {"org.mixxx.mixxx", "Mixxx", 8, false}};
  EXPECT_EQ(MixxxDetector::mixxxApplication(environment())->processIdentifier, 7);
}

// Mixxx stamps the set log with SQLite's CURRENT_TIMESTAMP, which is UTC.
TEST_F(MixxxDetectorTest, ASetLogEntryIsCurrentFromItsUtcStampForItsDuration) {
  auto id = testing::addMixxxTrack(library, "Logged", "Track", "Album", "Techno", "130", "5A", "240");
  testing::logMixxxTrack(library, id, "2024-05-01 21:30:00");
  struct Case {
    sys_seconds at;
    bool current;
  };
  // Both ends belong to the span: 21:30:00 plus 240 seconds is 21:34:00, which is still current,
  // while one second before or after it is not.
  for (auto c : {Case{utc(2024, 5, 1, 21, 30, 0), true}, Case{utc(2024, 5, 1, 21, 34, 0), true},
                 Case{utc(2024, 5, 1, 21, 29, 59), false}, Case{utc(2024, 5, 1, 21, 34, 1), false}}) {
    now = c.at;
    if (c.current) {
      EXPECT_EQ(MixxxDetector::currentFromSetlog(environment()),
                mixxxTrack("Logged", "Track", "Album", "Techno", 130, "5A"));
    } else {
      expectNothingOnAir([&] { return MixxxDetector::currentFromSetlog(environment()); });
    }
  }
}

TEST_F(MixxxDetectorTest, OnlyTheNewestSetLogEntryCountsAndItNeedsADuration) {
  // This entry would last from 21:00 to 22:00 and be current at 21:32. Finding nothing shows that
  // the search stops at the newest entry, even when that one has no duration to judge it by.
  auto old = testing::addMixxxTrack(library, "Old", "Track", "", "", "NULL", "", "3600");
  auto newest = testing::addMixxxTrack(library, "New", "Track", "", "", "NULL", "", "NULL");
  testing::logMixxxTrack(library, old, "2024-05-01 21:00:00");
  testing::logMixxxTrack(library, newest, "2024-05-01 21:31:00");
  expectNothingOnAir([&] { return MixxxDetector::currentFromSetlog(environment()); });
}

TEST_F(MixxxDetectorTest, ALockedOrBrokenFirstDatabaseDoesNotHideTheNextOne) {
  // This path is asked before the one under .mixxx, so whatever goes wrong with it is met first.
  auto first = home / "Library/Application Support/Mixxx/mixxxdb.sqlite";
  testing::createMixxxLibrary(first);
  testing::addMixxxTrack(first, "First", "Track");
  auto id = testing::addMixxxTrack(library, "Third", "Track");
  testing::logMixxxTrack(library, id, "2024-05-01T21:30:00.000Z");
  EXPECT_EQ(MixxxDetector::libraryDatabasePaths(environment()), (std::vector<std::filesystem::path>{first, library}));

  // A writer holds the first file locked: the read gives up after the busy time-out.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(first.c_str(), &writer), SQLITE_OK);
  // An exclusive transaction on a second connection keeps the detector's own connection from
  // reading the file.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(MixxxDetector::track(environment(), "Third - Track").artist, "Third");
  EXPECT_EQ(MixxxDetector::currentFromSetlog(environment()).value().artist, "Third");
  // The lock has to be released before the table is dropped below, which writes to the same file.
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);

  // Now the file opens but the set log query fails for want of a table; the next database must
  // still be asked.
  testing::executeSql(first, "DROP TABLE PlaylistTracks");
  EXPECT_EQ(MixxxDetector::currentFromSetlog(environment()).value().artist, "Third");
}

TEST(MixxxTimestampTest, ThreePatternsStrictlyAsUtc) {
  const auto expected = utc(2024, 5, 1, 21, 30, 0);
  for (const char* text :
       {"2024-05-01 21:30:00", " 2024-05-01 21:30:00\n", "2024-05-01T21:30:00.000Z", "2024-05-01T21:30:00Z"})
    EXPECT_EQ(MixxxTimestamp::parse(text), expected) << text;
  EXPECT_EQ(MixxxTimestamp::parse("2024-05-01T21:30:00.250Z"), expected + milliseconds(250));
  EXPECT_EQ(MixxxTimestamp::parse("2024-02-29 00:00:00"), utc(2024, 2, 29, 0, 0, 0));
  // Strict means fixed widths and nothing left over: a one-digit month, two fraction digits, an
  // offset or trailing text are all refused. So are fields out of range, and 29 February in 2023,
  // which is no leap year.
  for (const char* text :
       {"", "  ", "2024-5-01 21:30:00", "2024-05-01 21:30", "2024-05-01T21:30:00", "2024-05-01 21:30:00Z",
        "2024-05-01T21:30:00.00Z", "2024-02-30 10:00:00", "2023-02-29 10:00:00", "2024-05-01 24:00:00",
        "2024-05-01 21:60:00", "2024-05-01 21:30:60", "2024-13-01 21:30:00", "2024-05-01 21:30:00+09:00",
        "+024-05-01 21:30:00", "2024-05-01 21:30:00 extra"})
    EXPECT_FALSE(MixxxTimestamp::parse(text)) << text;
}

// The clock holds nanoseconds in 64 bits: years it cannot hold are refused, not overflowed.
TEST(MixxxTimestampTest, YearsOutsideTheClockAreRefused) {
  // Signed 64-bit nanoseconds reach about 292 years to either side of 1970, from September 1677 to
  // April 2262. The whole years that fit are therefore 1678 to 2261, and the two accepted values
  // below lie at their outer ends.
  for (const char* text : {"0024-05-01T21:30:00.000Z", "1677-01-01 00:00:00", "2263-01-01 00:00:00",
                           "9999-12-31 23:59:59", "0000-01-01T00:00:00Z"})
    EXPECT_FALSE(MixxxTimestamp::parse(text)) << text;
  EXPECT_EQ(MixxxTimestamp::parse("1678-01-01 00:00:00"), utc(1678, 1, 1, 0, 0, 0));
  EXPECT_EQ(MixxxTimestamp::parse("2261-12-31T23:59:59.999Z"), utc(2261, 12, 31, 23, 59, 59) + milliseconds(999));
}

} // namespace
} // namespace tunewright
