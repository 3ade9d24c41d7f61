#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tunewright {

/// The outcome of one update check as the page receives it. Empty texts mean
/// that nothing was obtained from the version server.
struct UpdateInfo {
  std::string current;          ///< the running version
  std::string latest;           ///< the server's latest version, or empty
  bool updateAvailable = false; ///< latest is newer than current
  std::string downloadUrl;
  std::string releaseNotesUrl;
  bool offline = false; ///< the request failed in transport

  bool operator==(const UpdateInfo&) const = default;
};

namespace json {

/// Keys "current", "latest", "updateAvailable", "downloadUrl", "releaseNotesUrl", "offline".
nlohmann::ordered_json toJson(const UpdateInfo& info);

} // namespace json
} // namespace tunewright
