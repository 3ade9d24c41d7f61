#pragma once

#include <filesystem>
#include <string>
#include <string_view>

/// The desktop's autostart entry for Tunewright (XDG Autostart): a desktop
/// entry in the user's autostart folder that the session starts at login.
/// The entry itself says whether Tunewright starts with the desktop, so one
/// removed or switched off with the desktop's own tools reads as off. Only an
/// entry carrying `marker` is ours: another one at the same name is never
/// replaced or removed.
namespace tunewright::linux_desktop::AutostartEntry {

/// The application id, as the installed desktop entry is named.
inline constexpr std::string_view fileName = "app.tunewright.Tunewright.desktop";
/// The key every entry Tunewright writes carries.
inline constexpr std::string_view marker = "X-Tunewright-Autostart";

/// $XDG_CONFIG_HOME/autostart/<fileName>, else ~/.config/autostart/<fileName>;
/// throws TunewrightError when neither names a folder.
std::filesystem::path defaultPath();

/// The `tunewright` program beside the running one (the window program is
/// installed beside it); empty when this process's executable is unknown.
std::filesystem::path thisProgram();

/// Whether the session starts the entry at `file`: a readable entry that is
/// neither hidden (Hidden=true) nor switched off (X-GNOME-Autostart-enabled=false),
/// whoever wrote it.
bool isEnabled(const std::filesystem::path& file);

/// Whether the entry at `file` is one Tunewright wrote (it has `marker`=true).
bool isOurs(const std::filesystem::path& file);

/// The Exec value that starts `program` with no arguments: the path as it is,
/// or in double quotes (with `"`, `` ` ``, `$` and `\` escaped) when it holds a
/// character the Exec key reserves, `%` doubled, then backslashes escaped once
/// more for the value's string form. An empty `program` is `tunewright` (found
/// on the PATH). Throws TunewrightError for a path an entry cannot hold: not
/// absolute, not UTF-8, or with a control character.
std::string execValue(const std::filesystem::path& program);

/// The whole entry that starts `program`.
std::string text(const std::filesystem::path& program);

/// On: writes our entry for `program` atomically (replacing only one of ours;
/// an entry of someone else's is left, and the call fails).
/// Off: removes our entry (an entry of someone else's that is switched off is
/// left). Throws TunewrightError with the reason when it cannot write or
/// remove, or when an entry that is not ours stands in the way.
void set(const std::filesystem::path& file, const std::filesystem::path& program, bool on);

} // namespace tunewright::linux_desktop::AutostartEntry
