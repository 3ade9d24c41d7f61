#pragma once

#include "Models/UpdateInfo.h"
#include "Services/Update/BuildInfo.h"

#include <chrono>
#include <string>
#include <string_view>

namespace tunewright {

/// Where the update check asks and what it compares with.
struct UpdateServiceOptions {
  /// The maker's version server, used when TUNEWRIGHTDJ_VERSION_URL is not set.
  static constexpr std::string_view defaultVersionServer = "https://updates.tunewright.app";

  std::string builtInEndpoint{defaultVersionServer};
  std::string currentVersion = BuildInfo::version();
  /// Bounds the whole exchange with the version server.
  std::chrono::milliseconds timeout{8'000};
};

/// Asks the version server (GET endpoint + "/v1/" + platform, JSON answer)
/// for the current release and compares it with the running version. The
/// environment variable TUNEWRIGHTDJ_VERSION_URL, when set (even empty),
/// replaces the built-in server; blanks and "/" are trimmed from both ends.
/// Immutable after construction, so concurrent checks are safe.
class UpdateService {
public:
  explicit UpdateService(std::string platform = "linux", UpdateServiceOptions options = {});

  const std::string& endpoint() const { return endpoint_; }
  const std::string& platform() const { return platform_; }

  /// Never raises. Blocks until the server answers or the time-out passes, so
  /// it belongs on a background thread. Any failure gives an UpdateInfo with
  /// no latest version, `offline` telling whether the server could not be
  /// reached at all.
  UpdateInfo check() const;

  /// Compares the first three dot-separated integers of two versions (empty
  /// pieces dropped; a missing or non-integer piece counts 0): negative, 0 or
  /// positive as `a` is older, equal or newer.
  static int64_t compareVersions(std::string_view a, std::string_view b);

private:
  struct ReleaseResponse;
  ReleaseResponse get(const std::string& path) const;

  std::string endpoint_;
  std::string platform_;
  UpdateServiceOptions options_;
};

} // namespace tunewright
