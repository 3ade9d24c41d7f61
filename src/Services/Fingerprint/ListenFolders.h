#pragma once

#include <filesystem>
#include <vector>

/// Where the DJ's music is when no folder is named: the music folders of the
/// Mixxx library (its own install or Flathub's), else ~/Music. Stateless.
namespace tunewright::ListenFolders {

/// The folders that exist, in the library's order; none when neither has one.
std::vector<std::filesystem::path> defaults(const std::filesystem::path& home);

} // namespace tunewright::ListenFolders
