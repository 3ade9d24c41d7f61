/*
 * Splits a colon-separated setting into distinct folders, then checks that parsed list and words a
 * message for the first unusable one.
 */
#include "Services/Settings/ListenFolderSetting.h"

#include "Models/Text.h"

#include <algorithm>

namespace tunewright::ListenFolderSetting {

std::vector<std::filesystem::path> parse(std::string_view setting) {
  std::vector<std::filesystem::path> folders;
  for (size_t start = 0; start <= setting.size();) {
    // Without a further colon, `end` is the size, so `start` passes it and the loop ends: "/a::/b"
    // gives /a, /b.
    const size_t end = std::min(setting.find(':', start), setting.size());
    const std::filesystem::path folder = text::trimmed(setting.substr(start, end - start));
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

std::string problem(std::string_view setting) {
  for (const std::filesystem::path& folder : parse(setting)) {
    const std::string shown = text::printable(text::replacingInvalidUtf8(folder.string()));
    if (!folder.is_absolute()) return "Listen folders need a full path, starting with /: " + shown;
    // With an error code, a failed lookup gives false instead of throwing, so it is reported the
    // same way.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return "No such folder: " + shown;
  }
  return {};
}

} // namespace tunewright::ListenFolderSetting
