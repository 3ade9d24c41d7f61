/*
 * Derives the resource folder from the executable's path, then looks up the page and bridge script
 * inside a given folder. The existence checks use error_code overloads, so a path that cannot be
 * examined counts as absent instead of throwing.
 */
#include "Platform/Resources.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace tunewright::Resources {

namespace {

bool isFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool holdsWeb(const fs::path& folder) {
  std::error_code error;
  return fs::is_directory(folder / "Web", error);
}

} // namespace

fs::path folder(const fs::path& executable) {
  // A non-empty override is returned without checking for Web; an empty one counts as unset.
  if (const char* override = std::getenv("TUNEWRIGHT_RESOURCES"); override && *override) return override;
  const fs::path binaryFolder = executable.parent_path();
  // <prefix>/bin/tunewright, or the window helper in <prefix>/libexec/tunewright/.
  fs::path prefix = binaryFolder.parent_path();
  // For /usr/libexec/tunewright/helper the prefix is first /usr/libexec; one more step up gives
  // /usr, as for /usr/bin/tunewright.
  if (binaryFolder.filename() == "tunewright" && prefix.filename() == "libexec") prefix = prefix.parent_path();
  const fs::path installed = prefix / "share" / "tunewright";
  if (holdsWeb(installed)) return installed;
  const fs::path beside = binaryFolder / "resources";
  if (holdsWeb(beside)) return beside;
  // Neither candidate holds Web, yet the result is still a path, so callers must handle lookups in
  // it that find nothing.
  return installed;
}

std::optional<fs::path> page(const fs::path& folder) {
  for (const fs::path& candidate : {folder / "Web" / "index.html", folder / "index.html"})
    if (isFile(candidate)) return candidate;
  return std::nullopt;
}

std::optional<fs::path> bridgeScript(const fs::path& folder) {
  fs::path script = folder / "Web" / "tunewright-bridge.js";
  if (isFile(script)) return script;
  return std::nullopt;
}

fs::path currentExecutable() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self;
}

} // namespace tunewright::Resources
