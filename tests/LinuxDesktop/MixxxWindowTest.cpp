// The Mixxx reader and the desktop workspace against real X11 windows made
// with a Mixxx window's WM_CLASS and title.
#include "Platform/Linux/DesktopDetection.h"
#include "Services/NowPlaying/MixxxDetector.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "TestWindows.h"
#include "support/MixxxLibrary.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tunewright {
namespace {

using linux_desktop::DesktopBackends;
using linux_desktop::X11Workspace;
using testing::TestWindow;

class MixxxWindowTest : public ::testing::Test {
protected:
  void SetUp() override { TW_REQUIRE_DISPLAY(); }

  DetectionEnvironment environment() {
    auto e = backends->environment();
    e.home = home.path();
    return e;
  }

  std::shared_ptr<DesktopBackends> backends = std::make_shared<DesktopBackends>();
  testing::TempDir home;
};

TEST_F(MixxxWindowTest, TheWorkspaceListsTheWindowsProcessByItsClass) {
  TestWindow window("Mixxx", "mixxx", "Mixxx");
  ASSERT_TRUE(window.ready());
  auto apps = backends->workspace.runningApplications();
  auto it = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.processIdentifier == window.pid(); });
  ASSERT_NE(it, apps.end());
  EXPECT_EQ(*it, (RunningApplication{"mixxx", "Mixxx", window.pid(), false}));
  EXPECT_EQ(MixxxDetector::mixxxApplication(environment())->processIdentifier, window.pid());
}

struct TitleCase {
  const char* label;
  std::string title;
  std::optional<std::pair<std::string, std::string>> artistAndTitle;
};

class MixxxTitles : public MixxxWindowTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(MixxxTitles, TheDetectorReadsTheWindowTitle) {
  const auto& c = GetParam();
  TestWindow window(c.title, "mixxx", "Mixxx");
  ASSERT_TRUE(window.ready());
  if (!c.artistAndTitle) {
    EXPECT_THROW(linux_desktop::makeDesktopNowPlayingDetector(backends, environment())->current(), NowPlayingError);
    return;
  }
  auto track = MixxxDetector::current(environment());
  EXPECT_EQ(track.artist, c.artistAndTitle->first);
  EXPECT_EQ(track.title, c.artistAndTitle->second);
  EXPECT_EQ(track.source, "Mixxx");
  // The dispatcher asks Mixxx first.
  EXPECT_EQ(linux_desktop::makeDesktopNowPlayingDetector(backends, environment())->current(), track);
}

INSTANTIATE_TEST_SUITE_P(Windows, MixxxTitles,
                         ::testing::Values(TitleCase{"Playing", "Daft Punk - One More Time | Mixxx",
                                                     std::pair("Daft Punk", "One More Time")},
                                           TitleCase{"InvalidUtf8", "Bad\xff\xfe - Title\xc3 | Mixxx",
                                                     std::pair("Bad\xEF\xBF\xBD\xEF\xBF\xBD", "Title\xEF\xBF\xBD")},
                                           TitleCase{"TitleOnly", "Mixxx", std::nullopt},
                                           TitleCase{"NoArtist", "Intro | Mixxx", std::nullopt}),
                         [](const auto& test) { return std::string(test.param.label); });

TEST_F(MixxxWindowTest, TheLibraryAddsAlbumGenreBpmAndKey) {
  auto library = home / ".mixxx/mixxxdb.sqlite";
  testing::createMixxxLibrary(library);
  testing::addMixxxTrack(library, "Daft Punk", "One More Time", "Discovery", "House", "122.0", "8A");
  TestWindow window("Daft Punk - One More Time | Mixxx", "mixxx", "Mixxx");
  ASSERT_TRUE(window.ready());
  EXPECT_EQ(MixxxDetector::current(environment()),
            (NowPlayingTrack{"One More Time", "Daft Punk", "Discovery", "House", 122, "8A", "Mixxx",
                             "Mixxx current-track metadata"}));
}

TEST(X11WorkspaceTest, OnlyHttpAndHttpsAddressesAreHandedOn) {
  std::vector<std::string> launched;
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

} // namespace
} // namespace tunewright
