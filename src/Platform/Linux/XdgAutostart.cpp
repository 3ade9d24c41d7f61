/*
 * Maps the start-at-login switch onto one autostart entry file. Each operation first resolves the
 * path through entry(), then leaves reading and writing that file to AutostartEntry.
 */
#include "Platform/Linux/XdgAutostart.h"

#include "Models/TunewrightError.h"
#include "Platform/Linux/AutostartEntry.h"

namespace tunewright::linux_desktop {

XdgAutostart::XdgAutostart() : program_(AutostartEntry::thisProgram()) {}

XdgAutostart::XdgAutostart(std::filesystem::path entry, std::filesystem::path program)
    : entry_(std::move(entry)), program_(std::move(program)) {}

std::optional<std::filesystem::path> XdgAutostart::entry() const {
  if (entry_) return entry_;
  try {
    return AutostartEntry::defaultPath();
  } catch (const TunewrightError&) {
    // No folder is named: callers see an empty path, and any other exception passes through.
    return std::nullopt;
  }
}

// Another program's entry at this name is not Tunewright starting with the desktop.
bool XdgAutostart::isOn() {
  const auto file = entry();
  return file && AutostartEntry::isOurs(*file) && AutostartEntry::isEnabled(*file);
}

std::optional<std::filesystem::path> XdgAutostart::othersRecord() {
  const auto file = entry();
  // symlink_status does not follow links, so a dangling symlink at this name still counts as
  // another's record.
  if (!file || AutostartEntry::isOurs(*file) || !std::filesystem::exists(std::filesystem::symlink_status(*file)))
    return std::nullopt;
  return file;
}

void XdgAutostart::set(bool on) {
  const auto file = entry();
  if (!file) {
    // Without a folder, off already holds, so only switching on is an error.
    if (on) throw TunewrightError("Tunewright cannot start with this desktop: it names no autostart folder");
    return;
  }
  AutostartEntry::set(*file, program_, on);
}

} // namespace tunewright::linux_desktop
