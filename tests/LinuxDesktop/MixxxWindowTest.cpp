// The Mixxx reader and the desktop workspace against real X11 windows made
// with a Mixxx window's WM_CLASS and title.
#include "Platform/Linux/LinuxPlatformServices.h"
#include "Platform/Linux/X11Workspace.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/MixxxDetector.h"
#include "Services/NowPlaying/NowPlayingDetector.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "TestWindows.h"
#include "support/MixxxLibrary.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace tunewright {
namespace {

using linux_desktop::X11Workspace;
using testing::TestWindow;

class MixxxWindowTest : public ::testing::Test {
protected:
  void SetUp() override { TW_REQUIRE_DISPLAY(); }

  // Takes the environment of the running process but swaps in the temporary home, so a Mixxx
  // library of whoever runs the tests can't add values to the expected tracks.
  DetectionEnvironment environment() {
    auto e = DetectionEnvironment::ofThisProcess(services);
    e.home = home.path();
    return e;
  }

  PlatformServices services = linux_desktop::makeLinuxServices();
  testing::TempDir home;
};

TEST_F(MixxxWindowTest, TheWorkspaceListsTheWindowsProcessByItsClass) {
  TestWindow window("Mixxx", "mixxx", "Mixxx");
  ASSERT_TRUE(window.ready());
  auto apps = services.workspace->runningApplications();
  // Other windows may be open on the same display, so the entry is picked by process id and not by
  // its place in the list.
  auto it = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.processIdentifier == window.pid(); });
  ASSERT_NE(it, apps.end());
  EXPECT_EQ(*it, (RunningApplication{"mixxx", "Mixxx", window.pid(), false}));
  EXPECT_EQ(MixxxDetector::mixxxApplication(environment())->processIdentifier, window.pid());
}

struct TitleCase {
  const char* label;
  std::string title;
  // Empty means that the title names no track and the detector must throw. An empty artist is a
  // different case: "Intro | Mixxx" expects the pair of "" and "Intro".
  std::optional<std::pair<std::string, std::string>> artistAndTitle;
};

class MixxxTitles : public MixxxWindowTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(MixxxTitles, TheDetectorReadsTheWindowTitle) {
  const auto& c = GetParam();
  TestWindow window(c.title, "mixxx", "Mixxx");
  ASSERT_TRUE(window.ready());
  // Titles without a track go through the whole detector, which must throw a NowPlayingError. The
  // early return also matters, as the checks further down dereference the optional pair.
  if (!c.artistAndTitle) {
    try {
      std::make_unique<NowPlayingDetector>(standardSources(environment()))->current();
      ADD_FAILURE() << "a track";
    } catch (const NowPlayingError& error) {
      EXPECT_EQ(std::string(error.what()), "Mixxx is paused. Start playback and try again.");
    }
    return;
  }
  // An absent answer becomes an empty track, so it shows up as failed comparisons and not as a
  // read of an empty optional.
  auto track = MixxxDetector::current(environment()).value_or(NowPlayingTrack{});
  EXPECT_EQ(track.artist, c.artistAndTitle->first);
  EXPECT_EQ(track.title, c.artistAndTitle->second);
  EXPECT_EQ(track.source, "Mixxx");
  // The dispatcher asks Mixxx first.
  EXPECT_EQ(std::make_unique<NowPlayingDetector>(standardSources(environment()))->current(), track);
}

// In InvalidUtf8 the bytes ff and fe each become one U+FFFD (EF BF BD), and the lone lead byte c3
// becomes another. EveryAudibleDeck lists two tracks after the program's name, and the first one
// is expected. The labels end up in the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Windows, MixxxTitles,
                         ::testing::Values(TitleCase{"Playing", "Daft Punk - One More Time | Mixxx",
                                                     std::pair("Daft Punk", "One More Time")},
                                           TitleCase{"InvalidUtf8", "Bad\xff\xfe - Title\xc3 | Mixxx",
                                                     std::pair("Bad\xEF\xBF\xBD\xEF\xBF\xBD", "Title\xEF\xBF\xBD")},
                                           TitleCase{"TitleOnly", "Mixxx", std::nullopt},
                                           TitleCase{"NoArtist", "Intro | Mixxx", std::pair("", "Intro")},
                                           TitleCase{"EveryAudibleDeck",
                                                     "Mixxx | Daft Punk - One More Time | Lane 8 - Fingerprint",
                                                     std::pair("Daft Punk", "One More Time")}),
                         [](const auto& test) { return std::string(test.param.label); });

// Debian's Mixxx keeps its library in ~/.mixxx, Flathub's in its sandbox's home.
TEST_F(MixxxWindowTest, TheLibraryAddsAlbumGenreBpmAndKey) {
  for (const char* place : {".mixxx/mixxxdb.sqlite", ".var/app/org.mixxx.Mixxx/.mixxx/mixxxdb.sqlite"}) {
    // Both places are cleared on each round. Otherwise the library of the first round would still
    // lie in .mixxx and could answer for the sandbox path.
    std::filesystem::remove_all(home / ".mixxx");
    std::filesystem::remove_all(home / ".var");
    auto library = home / place;
    testing::createMixxxLibrary(library);
    testing::addMixxxTrack(library, "Daft Punk", "One More Time", "Discovery", "House", "122.0", "8A");
    // Both title layouts must lead to the same library row; in the second, "A - B" is a further
    // deck that must not be taken.
    for (const char* title : {"Daft Punk - One More Time | Mixxx", "Mixxx | Daft Punk - One More Time | A - B"}) {
      TestWindow window(title, "mixxx", "Mixxx");
      ASSERT_TRUE(window.ready());
      EXPECT_EQ(MixxxDetector::current(environment()),
                (NowPlayingTrack{"One More Time", "Daft Punk", "Discovery", "House", 122, "8A", "Mixxx",
                                 "Mixxx current-track metadata"}))
          << place << ", " << title;
    }
  }
}

TEST(X11WorkspaceTest, OnlyHttpAndHttpsAddressesAreHandedOn) {
  std::vector<std::string> launched;
  // The lambda replaces the launcher: it notes each address it is handed and reports success, so
  // no browser opens.
  X11Workspace workspace(":4242", [&](const std::string& url) {
    launched.push_back(url);
    return true;
  });
  for (const char* url : {"https://example.org/release", "http://example.org", "HTTPS://EXAMPLE.ORG/x"})
    EXPECT_TRUE(workspace.openURL(url)) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "https://", "https:///path",
                          "example.org", "", "http://exa mple.org", "mailto:a@example.org"})
    EXPECT_FALSE(workspace.openURL(url)) << url;
  EXPECT_EQ(launched,
            (std::vector<std::string>{"https://example.org/release", "http://example.org", "HTTPS://EXAMPLE.ORG/x"}));
  EXPECT_TRUE(workspace.runningApplications().empty());
}

// The real GIO default handler: a desktop entry of the test's own that writes
// the address it was given into a file.
TEST(X11WorkspaceTest, AnHttpsAddressReachesTheDefaultHandler) {
  testing::TempDir xdg;
  const auto received = xdg / "received-url";
  // The shell gets "sh" as $0 and the address as $1, so a "?" in it isn't read as shell syntax.
  // printf %s adds no newline, which the exact comparison at the end needs.
  testing::writeFile(xdg / "data/applications/tw-url-catcher.desktop",
                     "[Desktop Entry]\nType=Application\nName=URL catcher\nExec=/bin/sh -c 'printf %s \"$1\" > " +
                         received.string() + "' sh %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n");
  testing::writeFile(xdg / "config/mimeapps.list",
                     "[Default Applications]\nx-scheme-handler/https=tw-url-catcher.desktop\n"
                     "x-scheme-handler/http=tw-url-catcher.desktop\n");
  testing::ScopedEnv data("XDG_DATA_HOME", (xdg / "data").c_str());
  testing::ScopedEnv config("XDG_CONFIG_HOME", (xdg / "config").c_str());

  X11Workspace workspace;
  ASSERT_TRUE(workspace.openURL("https://example.org/releases?latest=1"));
  // The handler is a separate process that may write after openURL has returned. The loop polls
  // for at most 200 rounds of 50 ms, about 10 seconds.
  for (int i = 0; i < 200 && testing::readFile(received).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(testing::readFile(received), "https://example.org/releases?latest=1");
}

} // namespace
} // namespace tunewright
