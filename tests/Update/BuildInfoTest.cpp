/*
 * Checks that the version and build date stay fixed, and that an empty date stamp gives way to the
 * given moment's date in the local time zone.
 */
#include "Services/Update/BuildInfo.h"

#include "BuildConfig.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tunewright {
namespace {

TEST(BuildInfo, ComesFromTheBuildAndStaysFixed) {
  EXPECT_EQ(BuildInfo::version(), TUNEWRIGHT_VERSION);
  EXPECT_FALSE(BuildInfo::version().empty());
  // Comparing addresses shows that both calls return one stored string.
  EXPECT_EQ(&BuildInfo::buildDate(), &BuildInfo::buildDate());
  EXPECT_EQ(BuildInfo::buildDate().size(), 10u) << BuildInfo::buildDate();
}

TEST(BuildInfo, WithoutAStampedDateTheLocalDateIsUsed) {
  testing::ScopedEnv zone("TZ", "UTC");
  tzset();
  // 2026-12-18 23:30 UTC.
  const auto lateEvening = std::chrono::system_clock::from_time_t(1797636600);
  EXPECT_EQ(BuildInfo::buildDateOr("", lateEvening), "2026-12-18");
  EXPECT_EQ(BuildInfo::buildDateOr("2025-02-01", lateEvening), "2025-02-01");
  {
    // POSIX inverts the sign: JST-9 is nine hours ahead of UTC, so 23:30 becomes 08:30 the next
    // day.
    testing::ScopedEnv east("TZ", "JST-9");
    tzset();
    EXPECT_EQ(BuildInfo::buildDateOr("", lateEvening), "2026-12-19");
  }
  tzset();
}

} // namespace
} // namespace tunewright
