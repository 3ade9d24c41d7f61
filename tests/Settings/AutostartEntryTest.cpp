// The autostart entry in a temporary XDG_CONFIG_HOME: written, removed, read
// as the desktop left it, and never taken for ours when it is not.
#include "Platform/Linux/AutostartEntry.h"

#include "Platform/Linux/XdgAutostart.h"

#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tunewright::testing {
namespace {

// Member order matters: `xdg` takes its value from `config`, so the folder is made first, and on
// the way out the variable is restored before the folder is deleted.
class AutostartEntryTest : public ::testing::Test {
protected:
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    // In the range expression `entry()` still means the member function; the loop variable of the
    // same name is in scope only in the body. The folder must exist, or the iterator throws.
    for (const auto& entry : fs::directory_iterator(entry().parent_path())) names.push_back(entry.path().filename());
    return names;
  }
  // Asked afresh on each call, so it follows any change a test makes to the environment.
  fs::path entry() const { return linux_desktop::AutostartEntry::defaultPath(); }

  TempDir config;
  ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
};

TEST_F(AutostartEntryTest, IsInTheAutostartFolderOfXdgConfigHomeElseOfHomeConfig) {
  EXPECT_EQ(entry(), config / "autostart/app.tunewright.Tunewright.desktop");
  // These two override the fixture's variable for the rest of the test and are undone in reverse
  // order, which gives back the fixture's value first.
  ScopedEnv noXdg{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv home{"HOME", "/home/dj"};
  EXPECT_EQ(linux_desktop::AutostartEntry::defaultPath(),
            fs::path("/home/dj/.config/autostart/app.tunewright.Tunewright.desktop"));
}

TEST_F(AutostartEntryTest, OnWritesOurEntryWholeAndOffRemovesIt) {
  EXPECT_FALSE(linux_desktop::AutostartEntry::isEnabled(entry()));
  linux_desktop::AutostartEntry::set(entry(), "/opt/tunewright/bin/tunewright", true);
  EXPECT_TRUE(linux_desktop::AutostartEntry::isEnabled(entry()));
  EXPECT_TRUE(linux_desktop::AutostartEntry::isOurs(entry()));
  EXPECT_EQ(readFile(entry()), "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Tunewright\n"
                               "Comment=Shows the track on air with its BPM and key, and suggests what to play next\n"
                               "Exec=/opt/tunewright/bin/tunewright\n"
                               "TryExec=/opt/tunewright/bin/tunewright\n"
                               "Icon=app.tunewright.Tunewright\n"
                               "Terminal=false\n"
                               "X-GNOME-Autostart-enabled=true\n"
                               "X-Tunewright-Autostart=true\n");
  // `struct` is needed because `stat` is also the name of the function called next.
  struct stat info {};
  ASSERT_EQ(stat(entry().c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions: the owner may write, everyone may
  // read.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(folderNames(), std::vector<std::string>{"app.tunewright.Tunewright.desktop"}) << "no temporary file left";

  // On again (another build, say): ours is replaced, so it starts the program that asked.
  linux_desktop::AutostartEntry::set(entry(), "/usr/bin/tunewright", true);
  // The leading newline in the search text ties the match to the start of a line; without it
  // "TryExec=" would match as well.
  EXPECT_NE(readFile(entry()).find("\nExec=/usr/bin/tunewright\n"), std::string::npos);

  linux_desktop::AutostartEntry::set(entry(), "/usr/bin/tunewright", false);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(linux_desktop::AutostartEntry::isEnabled(entry()));
  EXPECT_NO_THROW(linux_desktop::AutostartEntry::set(entry(), "/usr/bin/tunewright", false))
      << "nothing there is off already";
}

TEST_F(AutostartEntryTest, WhatTheDesktopsToolsDidReadsOff) {
  // Each change is applied to a freshly written entry, so the cases do not build on one another.
  // Appending "Hidden=true" works because our entry has a single group, so the new line still
  // belongs to [Desktop Entry].
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"removed", [&] { fs::remove(entry()); }},
      {"switched off",
       [&] {
         writeFile(entry(), text::replacingAll(readFile(entry()), "Autostart-enabled=true", "Autostart-enabled=false"));
       }},
      {"hidden", [&] { writeFile(entry(), readFile(entry()) + "Hidden=true\n"); }},
  };
  for (const auto& [name, change] : changes) {
    linux_desktop::AutostartEntry::set(entry(), "/usr/bin/tunewright", true);
    change();
    EXPECT_FALSE(linux_desktop::AutostartEntry::isEnabled(entry())) << name;
    linux_desktop::AutostartEntry::set(entry(), "/usr/bin/tunewright", true); // on again: ours is written again
    EXPECT_TRUE(linux_desktop::AutostartEntry::isEnabled(entry())) << name;
  }
}

// Starting at login as the platform interface sees it: this user's entry, looked up at each
// call; another program's entry named as the one in the way; no folder at all reads off.
TEST_F(AutostartEntryTest, StartAtLoginIsThisUsersEntry) {
  linux_desktop::XdgAutostart login;
  EXPECT_FALSE(login.isOn());
  login.set(true);
  EXPECT_TRUE(login.isOn());
  EXPECT_TRUE(linux_desktop::AutostartEntry::isOurs(entry()));
  EXPECT_EQ(login.othersRecord(), std::nullopt);
  login.set(false);
  EXPECT_FALSE(fs::exists(entry()));

  // This entry carries no marker of ours. `isOn` must say false for it, although
  // `AutostartEntry::isEnabled` reads the similar entry "Plain" below as on: here the question is
  // whether our own program starts.
  writeFile(entry(), "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n");
  EXPECT_FALSE(login.isOn());
  EXPECT_EQ(login.othersRecord(), entry());
  EXPECT_THROW(login.set(true), TunewrightError);
  // Removed while XDG_CONFIG_HOME still names the temporary folder, because `entry()` follows the
  // environment changed next.
  fs::remove(entry());

  ScopedEnv noXdg{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv noHome{"HOME", nullptr};
  EXPECT_FALSE(login.isOn());
  EXPECT_EQ(login.othersRecord(), std::nullopt);
  EXPECT_NO_THROW(login.set(false)) << "nowhere to start from is off already";
  // Written out instead of EXPECT_THROW so that the message can be compared; reaching ADD_FAILURE
  // means that nothing was thrown.
  try {
    login.set(true);
    ADD_FAILURE() << "switched on without an autostart folder";
  } catch (const TunewrightError& error) {
    EXPECT_STREQ(error.what(), "Tunewright cannot start with this desktop: it names no autostart folder");
  }
}

struct ForeignEntry {
  const char* name;
  const char* text;
  // Whether the entry reads as on, which also decides if switching off must fail or do nothing.
  bool enabled;
};

// Adds parameters to the existing fixture, so each case gets its own temporary folder and
// environment.
class ForeignEntryTest : public AutostartEntryTest, public ::testing::WithParamInterface<ForeignEntry> {};

// An entry of another program's at our name is theirs: it is never replaced or removed, and
// switching on fails, since it may start anything.
TEST_P(ForeignEntryTest, IsReadButNeverReplacedOrRemoved) {
  writeFile(entry(), GetParam().text);
  EXPECT_FALSE(linux_desktop::AutostartEntry::isOurs(entry()));
  EXPECT_EQ(linux_desktop::AutostartEntry::isEnabled(entry()), GetParam().enabled);
  // Switching on fails in both branches. Switching off differs: an entry that is on would have to
  // be changed to obey, so it throws, while one that is already off needs no change and is
  // accepted.
  if (GetParam().enabled) {
    EXPECT_THROW(linux_desktop::AutostartEntry::set(entry(), "/usr/bin/tunewright", true), TunewrightError);
    EXPECT_THROW(linux_desktop::AutostartEntry::set(entry(), "/usr/bin/tunewright", false), TunewrightError);
  } else {
    EXPECT_NO_THROW(linux_desktop::AutostartEntry::set(entry(), "/usr/bin/tunewright", false)) << "it is off already";
    EXPECT_THROW(linux_desktop::AutostartEntry::set(entry(), "/usr/bin/tunewright", true), TunewrightError);
  }
  // Compares the full text, so even a refused call must not have rewritten the file.
  EXPECT_EQ(readFile(entry()), GetParam().text);
}

// The marker counts only as a key set to true in the [Desktop Entry] group; a false value, a
// comment or another group leaves the entry foreign. "MarkerInAnotherGroup" reads off because of
// Hidden=true in its main group, and "SwitchedOff" because of the GNOME key.
INSTANTIATE_TEST_SUITE_P(
    Entries, ForeignEntryTest,
    ::testing::Values(
        ForeignEntry{"Plain", "[Desktop Entry]\nType=Application\nName=Tunewright\nExec=tunewright\n", true},
        ForeignEntry{"MarkerFalse",
                     "[Desktop Entry]\nType=Application\nExec=tunewright\nX-Tunewright-Autostart=false\n", true},
        ForeignEntry{"MarkerInAComment", "[Desktop Entry]\n# X-Tunewright-Autostart=true\nExec=tunewright\n", true},
        ForeignEntry{"MarkerInAnotherGroup",
                     "[Desktop Entry]\nExec=tunewright\nHidden=true\n[Desktop Action x]\nX-Tunewright-Autostart=true\n",
                     false},
        ForeignEntry{"SwitchedOff", "[Desktop Entry]\nExec=tunewright\nX-GNOME-Autostart-enabled=false\n", false}),
    [](const auto& test) { return std::string(test.param.name); });

struct ExecCase {
  const char* program;
  const char* exec;
};

class ExecValueTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecValueTest, QuotesAPathOnlyWhenItHoldsAReservedCharacter) {
  EXPECT_EQ(linux_desktop::AutostartEntry::execValue(GetParam().program), GetParam().exec);
}

// Two layers of escaping add up. Inside quotes `$` becomes `\$`, and the entry file's string rules
// then double the backslash, giving `\\$`; a single backslash becomes two and then four. A space,
// an apostrophe or `;` needs the quotes but no escape. `%` is doubled because it starts a field
// code, and does not call for quotes by itself. An empty program falls back to the bare command
// name.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecValueTest,
    ::testing::Values(ExecCase{"/usr/bin/tunewright", "/usr/bin/tunewright"}, ExecCase{"", "tunewright"},
                      ExecCase{"/home/dj/My Apps/tunewright", R"("/home/dj/My Apps/tunewright")"},
                      ExecCase{"/opt/100%/tunewright", "/opt/100%%/tunewright"},
                      ExecCase{"/opt/a$b/tunewright", R"("/opt/a\\$b/tunewright")"},
                      ExecCase{R"(/opt/q"d/tunewright)", R"("/opt/q\\"d/tunewright")"},
                      ExecCase{R"(/opt/back\slash/tunewright)", R"("/opt/back\\\\slash/tunewright")"},
                      ExecCase{"/opt/it's/tunewright", R"("/opt/it's/tunewright")"},
                      ExecCase{"/opt/x;rm -rf ~/tunewright", R"("/opt/x;rm -rf ~/tunewright")"}));

// One refusal each for a relative path, a newline, a tab and bytes that are not valid UTF-8. A
// newline, for example, would end the Exec line and let the rest of the path stand as a line of
// its own.
TEST(ExecValue, APathAnEntryCannotHoldIsRefused) {
  for (const char* program :
       {"bin/tunewright", "/opt/line\nbreak/tunewright", "/opt/tab\t/tunewright", "/opt/\xff\xfe/tunewright"})
    EXPECT_THROW(linux_desktop::AutostartEntry::execValue(program), TunewrightError) << program;
  TempDir config;
  ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
  // The refusal must come before anything is written: `set` throws and no entry appears at the
  // default path.
  EXPECT_THROW(linux_desktop::AutostartEntry::set(linux_desktop::AutostartEntry::defaultPath(),
                                                  "/opt/line\nbreak/tunewright", true),
               TunewrightError);
  EXPECT_FALSE(fs::exists(linux_desktop::AutostartEntry::defaultPath()));
}

} // namespace
} // namespace tunewright::testing
