#include "Platform/Resources.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

class ResourcesTest : public ::testing::Test {
protected:
  TempDir prefix;
  // Just a path: no test creates this file, as the lookup works from its location.
  std::filesystem::path binary = prefix / "bin/tunewright";
  // Keeps a value set in the caller's environment from deciding the folder in the tests about the
  // search order.
  ScopedEnv noOverride{"TUNEWRIGHT_RESOURCES", nullptr};
};

TEST_F(ResourcesTest, TheInstalledShareFolderComesBeforeTheFolderBesideTheBinary) {
  writeFile(prefix / "bin/resources/Web/index.html", "beside");
  EXPECT_EQ(Resources::folder(binary), prefix / "bin/resources");
  writeFile(prefix / "share/tunewright/Web/index.html", "installed");
  EXPECT_EQ(Resources::folder(binary), prefix / "share/tunewright");
}

TEST_F(ResourcesTest, TheWindowHelperInLibexecFindsTheSameShareFolder) {
  writeFile(prefix / "share/tunewright/Web/index.html", "installed");
  EXPECT_EQ(Resources::folder(prefix / "libexec/tunewright/tunewright-window"), prefix / "share/tunewright");
}

TEST_F(ResourcesTest, TheOverrideIsTakenAsItIsAndAMissingPageIsReportedAsMissing) {
  writeFile(prefix / "share/tunewright/Web/index.html", "installed");
  TempDir elsewhere;
  ScopedEnv override{"TUNEWRIGHT_RESOURCES", elsewhere.path().c_str()};
  // The override wins although it is empty and a complete installed folder exists.
  EXPECT_EQ(Resources::folder(binary), elsewhere.path());
  EXPECT_EQ(Resources::page(elsewhere.path()), std::nullopt);
  EXPECT_EQ(Resources::bridgeScript(elsewhere.path()), std::nullopt);
}

TEST_F(ResourcesTest, ThePageIsInWebElseAtTheTopAndTheBridgeScriptOnlyInWeb) {
  writeFile(prefix / "index.html", "top");
  writeFile(prefix / "tunewright-bridge.js", "not here");
  EXPECT_EQ(Resources::page(prefix.path()), prefix / "index.html");
  EXPECT_EQ(Resources::bridgeScript(prefix.path()), std::nullopt);
  writeFile(prefix / "Web/index.html", "web");
  writeFile(prefix / "Web/tunewright-bridge.js", "bridge");
  // Both pages exist now, and the one in Web takes over.
  EXPECT_EQ(Resources::page(prefix.path()), prefix / "Web/index.html");
  EXPECT_EQ(Resources::bridgeScript(prefix.path()), prefix / "Web/tunewright-bridge.js");
}

TEST_F(ResourcesTest, WithNothingFoundTheShareFolderIsAnswered) {
  EXPECT_EQ(Resources::folder(binary), prefix / "share/tunewright");
  EXPECT_FALSE(Resources::currentExecutable().empty());
}

} // namespace
} // namespace tunewright
