#pragma once

#include <filesystem>

/// Where Tunewright keeps its data: one folder, `Tunewright` in the data home,
/// for the set list and the web view's data alike.
namespace tunewright::DataFolder {

/// The data home: $XDG_DATA_HOME when it is an absolute path, else
/// $HOME/.local/share. Throws TunewrightError when neither names a folder.
std::filesystem::path home();

/// The settings home: $XDG_CONFIG_HOME when it is an absolute path, else
/// $HOME/.config. Throws TunewrightError when neither names a folder.
std::filesystem::path configurationHome();

/// The web view's data (its storage, HSTS list and the like): `home`/Tunewright/WebKit.
/// What the web view kept before under the program's lower-case name,
/// `home`/tunewright, is moved there first, whole, unless the new folder already
/// exists: nothing is overwritten, and what cannot be moved stays where it was
/// (the reason on standard error).
std::filesystem::path webViewData(const std::filesystem::path& home);

} // namespace tunewright::DataFolder
