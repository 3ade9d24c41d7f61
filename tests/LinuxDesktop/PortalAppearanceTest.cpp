// The desktop portal's colour scheme through PortalAppearance, against a
// stand-in portal on a private bus of the test's own.
#include "Platform/Linux/PortalAppearance.h"
#include "StandInPortal.h"
#include "support/BackgroundProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace tunewright {
namespace {

using namespace std::chrono_literals;
using linux_desktop::PortalAppearance;
using testing::StandInPortal;
using Preference = DesktopAppearance::Preference;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class PortalAppearanceTest : public ::testing::Test {
protected:
  /// Starts the watch without waiting and counts the changes it tells.
  void follow() {
    // The handle has to be kept, as giving it up ends the calls.
    subscription = appearance.subscribe([this] { ++changes; });
  }

  testing::PrivateBus bus;
  PortalAppearance appearance{bus.address()};
  DesktopAppearance::Subscription subscription;
  // Atomic because the callback may run on another thread than the test's.
  std::atomic<int> changes{0};
};

struct SchemeCase {
  const char* name;
  uint32_t scheme;
  bool readOne; ///< else a portal older than version 2: only Read, one variant deeper
  Preference expected;
};

class PortalSchemeTest : public PortalAppearanceTest, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(PortalSchemeTest, ReadsTheSchemeAtTheStart) {
  const auto& c = GetParam();
  // On the bus before follow(), so the first read already finds a portal.
  StandInPortal portal(bus.address(), c.scheme, c.readOne);
  follow();
  // Holds for the older portal too: it refuses ReadOne without counting it, and only the Read that
  // follows brings the count to 1.
  ASSERT_TRUE(eventually([&] { return portal.answers() == 1; }));
  EXPECT_EQ(appearance.preference(), c.expected);
  EXPECT_EQ(appearance.prefersDark(), c.expected == Preference::dark);
  EXPECT_EQ(portal.answers(), 1) << "asked once, then kept by the signal";
}

// 1 is dark and 2 is light; 0 and numbers without a meaning, such as 7, both come out as no
// preference.
INSTANTIATE_TEST_SUITE_P(Schemes, PortalSchemeTest,
                         ::testing::Values(SchemeCase{"Dark", 1, true, Preference::dark},
                                           SchemeCase{"Light", 2, true, Preference::light},
                                           SchemeCase{"NoPreference", 0, true, Preference::none},
                                           SchemeCase{"UnknownNumber", 7, true, Preference::none},
                                           SchemeCase{"OlderPortalDark", 1, false, Preference::dark},
                                           SchemeCase{"OlderPortalLight", 2, false, Preference::light}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(PortalAppearanceTest, FollowsALiveChangeAndIgnoresOtherSettings) {
  StandInPortal portal(bus.address(), 2);
  follow();
  ASSERT_TRUE(eventually([&] { return changes == 1; })) << "the first answer differs from no preference";
  ASSERT_EQ(appearance.preference(), Preference::light);
  const int before = changes;

  // The first signal has the wrong namespace, the second the right namespace but the wrong key.
  // Its value 1 would be read as dark if the key went unchecked.
  portal.emit("org.gnome.desktop.interface", "color-scheme", g_variant_new_string("prefer-dark"));
  portal.emit("org.freedesktop.appearance", "accent-color", g_variant_new_uint32(1));
  portal.setScheme(1); // signals arrive in order: the two above came first
  ASSERT_TRUE(eventually([&] { return changes > before; }));
  EXPECT_EQ(changes, before + 1) << "other settings tell nothing";
  EXPECT_EQ(appearance.preference(), Preference::dark);

  portal.setScheme(1);
  portal.setScheme(0);
  // Signals keep their order, so once no preference is seen the repeated 1 has been dealt with as
  // well, and the exact count below is reliable.
  ASSERT_TRUE(eventually([&] { return appearance.preference() == Preference::none; }));
  EXPECT_EQ(changes, before + 2) << "the same scheme again is no change";
  // Still the single read from the start: the new schemes were taken from the signals themselves.
  EXPECT_EQ(portal.answers(), 1);
}

TEST_F(PortalAppearanceTest, NoPortalIsNoPreferenceAndAPortalThatComesLaterIsRead) {
  EXPECT_EQ(appearance.preference(), Preference::none);
  follow();
  // Optional, so that the portal can appear and leave again in the middle of the test.
  std::optional<StandInPortal> portal;
  portal.emplace(bus.address(), 1);
  ASSERT_TRUE(eventually([&] { return appearance.preference() == Preference::dark; }));
  EXPECT_GE(changes, 1);

  const int before = changes;
  portal.reset(); // the portal leaves the bus
  // The last known scheme must not outlive the portal: dark falls back to no preference, and
  // subscribers are told.
  ASSERT_TRUE(eventually([&] { return appearance.preference() == Preference::none; }));
  EXPECT_GT(changes, before);
}

TEST(PortalAppearanceNoBusTest, NoSessionBusIsNoPreference) {
  testing::TempDir root;
  // A path inside a fresh directory, so no socket can be there.
  PortalAppearance appearance("unix:path=" + (root.path() / "no-bus").string());
  EXPECT_EQ(appearance.preference(), Preference::none);
}

TEST_F(PortalAppearanceTest, DroppingTheSubscriptionEndsTheCalls) {
  StandInPortal portal(bus.address(), 2);
  follow();
  std::atomic<int> kept{0};
  // The second subscriber is the witness. Once it has counted the new scheme, the signal is known
  // to have arrived, so an unchanged first count means the call was really dropped and not just
  // late.
  auto other = appearance.subscribe([&] { ++kept; });
  ASSERT_TRUE(eventually([&] { return changes == 1 && kept == 1; })) << "the first answer";
  subscription.reset();
  portal.setScheme(1);
  ASSERT_TRUE(eventually([&] { return kept == 2; }));
  EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace tunewright
