// The entry as the desktop reads it: GLib's desktop-entry parser (which the
// session's autostart uses) starts exactly the program the entry names, from a
// path full of characters the Exec key reserves, and skips the entry once
// that program is gone.
#include "Platform/Linux/AutostartEntry.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>

#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace tunewright::testing {
namespace {

TEST(AutostartLaunch, TheDesktopStartsTheProgramAtAPathWithReservedCharacters) {
  TempDir root;
  // No %: GLib looks the program up before it turns %% back into %, so it never finds such a path.
  const fs::path program = root / R"(My Apps $HOME "q" back\slash `id` it's;x)" / "tunewright";
  const fs::path started = root / "started";
  writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > '" + started.string() + "'\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const fs::path entry = root / "app.tunewright.Tunewright.desktop";
  writeFile(entry, linux_desktop::AutostartEntry::text(program));

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(info, nullptr) << "GLib does not read the entry";
  GPid pid = 0;
  GError* error = nullptr;
  const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      +[](GDesktopAppInfo*, GPid child, gpointer into) { *static_cast<GPid*>(into) = child; }, &pid, &error);
  g_object_unref(info);
  ASSERT_TRUE(launched) << (error ? error->message : "");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readFile(started), program.string());

  // Uninstalled: the desktop finds no program (TryExec) and starts nothing.
  fs::remove(program);
  GDesktopAppInfo* gone = g_desktop_app_info_new_from_filename(entry.c_str());
  EXPECT_EQ(gone, nullptr) << "an entry for a missing program is still offered";
  if (gone) g_object_unref(gone);
}

} // namespace
} // namespace tunewright::testing
