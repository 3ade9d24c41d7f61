#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

/// The listenFolders setting: the folders of the music the ear knows,
/// separated by ":". Stateless.
namespace tunewright::ListenFolderSetting {

/// The folders it names, in its order: each part trimmed, empty parts and
/// repeats dropped. Empty: the defaults (the Mixxx library's folders, else ~/Music).
std::vector<std::filesystem::path> parse(std::string_view setting);

/// Why the setting cannot be kept, for the user ("No such folder: /media/usb/Music");
/// empty when every folder it names is an absolute path to a folder that exists.
std::string problem(std::string_view setting);

} // namespace tunewright::ListenFolderSetting
