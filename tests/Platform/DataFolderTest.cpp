// One data folder: the data home as the XDG rules give it, and the web view's
// data moved from the lower-case folder an earlier Tunewright left, never over
// data already in the new place.
#include "Platform/DataFolder.h"

#include "Models/TunewrightError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tunewright {
namespace {

using testing::readFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// A null `expected` also picks the check: such a case must throw instead of returning a path.
struct HomeCase {
  const char* name;
  const char* dataHome; ///< XDG_DATA_HOME, or nothing
  const char* home;     ///< HOME, or nothing
  const char* expected; ///< nullptr: no folder
};

class DataHomeTest : public ::testing::TestWithParam<HomeCase> {};

TEST_P(DataHomeTest, FollowsTheXdgRules) {
  const auto& c = GetParam();
  ScopedEnv data("XDG_DATA_HOME", c.dataHome);
  ScopedEnv home("HOME", c.home);
  if (c.expected) {
    EXPECT_EQ(DataFolder::home(), fs::path(c.expected));
  } else {
    EXPECT_THROW(DataFolder::home(), TunewrightError);
  }
}

// A relative value counts as not given. With data home "data" and HOME "/home/dj" the result is
// /home/dj/.local/share, and with an empty data home and HOME "dj" nothing usable is left, so the
// call throws. The lambda turns each `name` into a part of the test's name, so names must be
// unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Homes, DataHomeTest,
    ::testing::Values(HomeCase{"DataHomeWins", "/data", "/home/dj", "/data"},
                      HomeCase{"RelativeDataHomeIsIgnored", "data", "/home/dj", "/home/dj/.local/share"},
                      HomeCase{"NoDataHome", nullptr, "/home/dj", "/home/dj/.local/share"},
                      HomeCase{"Neither", nullptr, nullptr, nullptr}, HomeCase{"RelativeHome", "", "dj", nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

// The two folders differ only in case, so this needs a case-sensitive file system. The set list
// starts out in the new folder and must stay beside WebKit, untouched by the move.
TEST(DataFolderTest, TheEarlierWebViewDataMovesIntoTheOneFolderWhole) {
  TempDir home;
  writeFile(home / "Tunewright/setlist.sqlite", "set list");
  writeFile(home / "tunewright/hsts-storage.sqlite", "hsts");
  writeFile(home / "tunewright/storage/salt", "salt");
  const fs::path folder = DataFolder::webViewData(home.path());
  EXPECT_EQ(folder, home / "Tunewright/WebKit");
  EXPECT_FALSE(fs::exists(home / "tunewright"));
  EXPECT_EQ(readFile(folder / "hsts-storage.sqlite"), "hsts");
  EXPECT_EQ(readFile(folder / "storage/salt"), "salt");
  EXPECT_EQ(readFile(home / "Tunewright/setlist.sqlite"), "set list");
  // By now the old folder is gone and the target exists, so the call has nothing to move and must
  // only return the same path.
  EXPECT_EQ(DataFolder::webViewData(home.path()), folder) << "a second start finds it in place";
}

TEST(DataFolderTest, NothingToMoveAndNoDataFolderYet) {
  TempDir home;
  EXPECT_EQ(DataFolder::webViewData(home.path()), home / "Tunewright/WebKit");
  EXPECT_FALSE(fs::exists(home / "tunewright"));
}

// Both folders hold the same relative path with different text, so a merge or an overwrite would
// show in one of the two reads.
TEST(DataFolderTest, DataAlreadyInTheNewPlaceIsNeverOverwritten) {
  TempDir home;
  writeFile(home / "Tunewright/WebKit/storage/salt", "new");
  writeFile(home / "tunewright/storage/salt", "old");
  EXPECT_EQ(DataFolder::webViewData(home.path()), home / "Tunewright/WebKit");
  EXPECT_EQ(readFile(home / "Tunewright/WebKit/storage/salt"), "new");
  EXPECT_EQ(readFile(home / "tunewright/storage/salt"), "old") << "left where it was, not lost";
}

// A regular file named Tunewright makes it impossible to create Tunewright/WebKit. The call must
// still return that path without throwing, and leave the old data readable.
TEST(DataFolderTest, WhatCannotBeMovedStaysWhereItWas) {
  TempDir home;
  writeFile(home / "tunewright/storage/salt", "old");
  writeFile(home / "Tunewright", "a file where the folder would be");
  EXPECT_EQ(DataFolder::webViewData(home.path()), home / "Tunewright/WebKit");
  EXPECT_EQ(readFile(home / "tunewright/storage/salt"), "old");
}

} // namespace
} // namespace tunewright
