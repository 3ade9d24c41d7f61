/*
 * Resolves the data and settings homes from environment variables and moves earlier web view data
 * to its present folder. The two lookups throw when no variable serves, while the move works
 * through error codes, so a failed one is only reported and the caller still gets a path.
 */
#include "Platform/DataFolder.h"

#include "Models/TunewrightError.h"

#include <cstdlib>
#include <iostream>
#include <system_error>

namespace fs = std::filesystem;

namespace tunewright::DataFolder {

fs::path home() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // An unset, empty or relative value falls through to HOME.
  if (data && data[0] == '/') return data;
  const char* user = std::getenv("HOME");
  if (user && user[0] == '/') return fs::path(user) / ".local" / "share";
  throw TunewrightError("Neither XDG_DATA_HOME nor HOME names a folder for Tunewright's data");
}

fs::path configurationHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".config";
  throw TunewrightError("Neither XDG_CONFIG_HOME nor HOME names a settings folder");
}

fs::path webViewData(const fs::path& home) {
  const fs::path folder = home / "Tunewright" / "WebKit";
  const fs::path earlier = home / "tunewright";
  std::error_code error;
  if (fs::exists(folder, error) || !fs::is_directory(earlier, error)) return folder;
  // A file system that ignores case has one folder for both names already.
  if (fs::exists(home / "Tunewright", error) && fs::equivalent(earlier, home / "Tunewright", error)) return folder;
  // Only the parent is created: the rename itself makes the last part, so /d/tunewright becomes
  // /d/Tunewright/WebKit.
  fs::create_directories(folder.parent_path(), error);
  if (!error) fs::rename(earlier, folder, error);
  if (error)
    std::cerr << "tunewright: the web view's data stays in " << earlier.string() << " (cannot move it to "
              << folder.string() << ": " << error.message() << ")" << std::endl;
  // Returned even after a failed move; a later call tries again as long as this folder does not
  // exist.
  return folder;
}

} // namespace tunewright::DataFolder
