// The window follows its settings file: the watch fires on the atomic rename
// every save makes, the store reads a change from outside, and its own saves
// read as no change (no loop).
#include "Platform/ChildProcess.h"
#include "Platform/Linux/GioFileWatch.h"
#include "Services/Settings/ConfigStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <functional>

namespace tunewright::testing {
namespace {

using linux_desktop::GioFileWatch;

/// A main context of the test's own, the thread's default while it lives, as
/// the window's main loop is for the window.
class OwnMainContext {
public:
  OwnMainContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~OwnMainContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  OwnMainContext(const OwnMainContext&) = delete;
  OwnMainContext& operator=(const OwnMainContext&) = delete;

  /// Runs the context until `done` holds or ten seconds have passed; whether it held.
  bool runUntil(const std::function<bool()>& done) {
    bool late = false;
    GSource* timeout = g_timeout_source_new_seconds(10);
    g_source_set_callback(
        timeout,
        +[](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &late, nullptr);
    g_source_attach(timeout, context_);
    while (!done() && !late) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    return done();
  }

private:
  GMainContext* context_;
};

class SettingsFileWatchTest : public ::testing::Test {
protected:
  ChildProcess::Result configSet(const std::string& key, const std::string& value) const {
    return ChildProcess::run("/usr/bin/env",
                             {"-i", "PATH=/usr/bin:/bin", "HOME=" + home.path().string(),
                              "XDG_CONFIG_HOME=" + home.path().string(),
                              "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(), TUNEWRIGHT_EXECUTABLE,
                              "config", "set", key, value},
                             {.timeout = std::chrono::seconds(60)});
  }

  TempDir home;
  OwnMainContext loop;
  GioFileWatch files;
};

TEST_F(SettingsFileWatchTest, ConfigSetWhileTheWindowIsOpenIsSeenAndReadAndItsOwnSaveIsNoChange) {
  ConfigStore window(home.path());
  AppConfig first = window.config();
  first.theme = "dark";
  window.save(first);

  int changes = 0;
  bool changedSettings = false;
  auto watch = files.watch(window.path(), [&] {
    ++changes;
    changedSettings = window.reload() || changedSettings;
  });
  ASSERT_TRUE(watch);

  auto set = configSet("aiModel", "gpt-4o");
  ASSERT_EQ(set.exitStatus, 0) << set.standardError;
  ASSERT_TRUE(loop.runUntil([&] { return changedSettings; })) << "the rename was not seen";
  EXPECT_EQ(window.config().aiModel, "gpt-4o");
  EXPECT_EQ(window.config().theme, "dark");

  // The window's own save is seen as well, and reads as no change.
  changedSettings = false;
  const int before = changes;
  AppConfig second = window.config();
  second.recommendationCount = 5;
  window.save(second);
  ASSERT_TRUE(loop.runUntil([&] { return changes > before; }));
  EXPECT_FALSE(changedSettings);
  EXPECT_EQ(window.config().aiModel, "gpt-4o");
  EXPECT_EQ(window.config().recommendationCount, 5);
}

TEST_F(SettingsFileWatchTest, AFileCreatedLaterIsSeenAndADroppedWatchCallsNoMore) {
  const std::filesystem::path file = home / "Tunewright/config.json";
  std::filesystem::create_directories(file.parent_path());
  int first = 0;
  int second = 0;
  auto dropped = files.watch(file, [&] { ++first; });
  ASSERT_TRUE(dropped);
  writeFile(file, "{}");
  ASSERT_TRUE(loop.runUntil([&] { return first > 0; }));

  dropped.reset();
  const int seen = first;
  auto kept = files.watch(file, [&] { ++second; });
  ASSERT_EQ(configSet("theme", "red").exitStatus, 0);
  // Both would hear the same rename in the same turn of the loop.
  ASSERT_TRUE(loop.runUntil([&] { return second > 0; }));
  EXPECT_EQ(first, seen);
}

} // namespace
} // namespace tunewright::testing
