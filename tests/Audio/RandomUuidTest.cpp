/*
 * Draws 200 UUIDs and checks the lower-case form, with version digit 4 and a variant digit from 8
 * to b; a repeated one would leave the set smaller.
 */
#include "Platform/RandomUuid.h"

#include <gtest/gtest.h>

#include <re2/re2.h>
#include <set>

namespace tunewright {
namespace {

TEST(RandomUuidTest, VersionFourInTheStandardFormAndNewEachTime) {
  const RE2 standardForm("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string uuid = randomUuid();
    EXPECT_TRUE(RE2::FullMatch(uuid, standardForm)) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 200u);
}

} // namespace
} // namespace tunewright
