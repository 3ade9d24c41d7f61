/*
 * Fetches release data over HTTP and decides whether it is newer than the running version. The
 * constructor settles the endpoint, check() has get() send the request and decode the JSON, and
 * the two versions are then compared part by part. Failures inside get() travel as UpdateError,
 * and check() turns them into an UpdateInfo without a latest version. Two readings of a version
 * exist side by side: a strict one that the server's answer must pass, and a lenient one used for
 * comparing.
 */
#include "Services/Update/UpdateService.h"

#include "Models/Json.h"
#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/HttpClient.h"
#include "Platform/Url.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace tunewright {

struct UpdateService::ReleaseResponse {
  bool ok = false;
  std::string version;
  std::string downloadURL;
  std::string releaseNotesURL;
};

namespace {

/// A failed request: `isOffline` when the server could not be reached.
struct UpdateError {
  bool isOffline = false;
  std::string message;
};

std::string trimmedOfSlashes(std::string_view value) {
  std::string out = text::trimmed(value);
  const auto first = out.find_first_not_of('/');
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of('/');
  return out.substr(first, last - first + 1);
}

// Gives one piece more than there are separators, empty ones included: "1..2" yields "1", "" and
// "2", and an empty value yields one empty piece. The pieces point into the caller's text, which
// must outlive them.
std::vector<std::string_view> split(std::string_view value, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    const size_t end = value.find(separator, start);
    pieces.push_back(value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

/// A decimal integer: an optional sign, then ASCII digits, fitting 64 bits.
std::optional<int64_t> integerValue(std::string_view piece) {
  // std::from_chars accepts a leading minus but no plus, so one plus is dropped here.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || piece.front() == '+') return std::nullopt;
  int64_t value = 0;
  const auto* end = piece.data() + piece.size();
  const auto result = std::from_chars(piece.data(), end, value);
  // The end check refuses trailing text such as "3-beta", and the error code covers numbers too
  // large for 64 bits.
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

// Stricter than versionParts(): "1.2" and "1..2" both fail, the second because its middle piece is
// no integer.
bool isThreePartVersion(std::string_view version) {
  const auto pieces = split(version, '.');
  if (pieces.size() != 3) return false;
  for (auto piece : pieces)
    if (!integerValue(piece)) return false;
  return true;
}

std::array<int64_t, 3> versionParts(std::string_view version) {
  std::array<int64_t, 3> parts{0, 0, 0};
  size_t index = 0;
  for (auto piece : split(version, '.')) {
    // An empty piece does not advance the index, so "2..5" becomes {2, 5, 0}, whereas a
    // non-integer piece holds its place as 0: "1.x.3" becomes {1, 0, 3}.
    if (piece.empty()) continue;
    if (index == parts.size()) break;
    parts[index++] = integerValue(piece).value_or(0);
  }
  return parts;
}

// Optional members: absent or null takes the default, any other type fails the decoding.
template <typename T> T optionalMember(const nlohmann::json& object, const char* key, T fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) throw JsonError(std::string("Expected true or false for key \"") + key + "\"");
  } else {
    if (!it->is_string()) throw JsonError(std::string("Expected a string for key \"") + key + "\"");
  }
  return it->get<T>();
}

UpdateInfo nothingObtained(const std::string& current, bool offline) {
  UpdateInfo info;
  info.current = current;
  info.offline = offline;
  return info;
}

} // namespace

UpdateService::UpdateService(std::string platform, UpdateServiceOptions options)
    : platform_(std::move(platform)), options_(std::move(options)) {
  // Read at construction only; a later change of the environment does not move the endpoint.
  const char* override = std::getenv("TUNEWRIGHTDJ_VERSION_URL");
  endpoint_ = trimmedOfSlashes(override ? std::string_view(override) : std::string_view(options_.builtInEndpoint));
}

// Returns only for a 2xx answer whose body is well formed and has "ok" true; refused addresses,
// HTTP errors and JSON errors leave as UpdateError.
UpdateService::ReleaseResponse UpdateService::get(const std::string& path) const {
  HttpRequest request;
  request.url = endpoint_ + path;
  auto parts = parseUrl(request.url);
  if (!parts || (parts->scheme != "https" && parts->scheme != "http"))
    throw UpdateError{false, "not a valid address: " + request.url};
  request.headers = {{"Accept", "application/json"}};
  request.requestTimeout = options_.timeout;
  request.totalTimeout = options_.timeout;
  // Caps the answer at 1 MiB.
  request.maxResponseBytes = size_t{1} << 20;

  HttpResponse response;
  try {
    response = HttpClient::sendBlocking(request);
  } catch (const HttpError& error) {
    // Only a transport failure counts as offline; other HTTP errors mean something else went
    // wrong.
    throw UpdateError{error.isTransport(), error.what()};
  }

  ReleaseResponse release;
  // Decoded before the status is examined, so an error answer with a malformed body is reported as
  // a JSON error, not by its status.
  try {
    const nlohmann::json body = json::parse(response.body);
    if (!body.is_object()) throw JsonError("Expected a JSON object");
    release.ok = optionalMember(body, "ok", false);
    release.version = optionalMember(body, "version", std::string());
    release.downloadURL = optionalMember(body, "download_url", std::string());
    release.releaseNotesURL = optionalMember(body, "release_notes_url", std::string());
    // The values are dropped, but a member of the wrong type still fails the whole answer.
    for (const char* unused : {"platform", "error", "message"}) optionalMember(body, unused, std::string());
  } catch (const JsonError& error) {
    throw UpdateError{false, error.what()};
  }
  if (response.status < 200 || response.status >= 300 || !release.ok)
    throw UpdateError{false, "the version server refused: status " + std::to_string(response.status)};
  return release;
}

UpdateInfo UpdateService::check() const {
  const std::string& current = options_.currentVersion;
  if (platform_.empty()) return nothingObtained(current, false);
  try {
    const ReleaseResponse release = get("/v1/" + platform_);
    UpdateInfo info;
    info.current = current;
    info.latest = text::trimmed(release.version);
    // A version that is not three integers counts as no answer, so the links are not passed on
    // either.
    if (!isThreePartVersion(info.latest)) return nothingObtained(current, false);
    info.downloadUrl = text::trimmed(release.downloadURL);
    info.releaseNotesUrl = text::trimmed(release.releaseNotesURL);
    info.updateAvailable = compareVersions(info.latest, current) > 0;
    return info;
  } catch (const UpdateError& error) {
    return nothingObtained(current, error.isOffline);
  } catch (...) {
    // Keeps the promise never to raise for exceptions other than UpdateError.
    return nothingObtained(current, false);
  }
}

int64_t UpdateService::compareVersions(std::string_view a, std::string_view b) {
  const auto left = versionParts(a);
  const auto right = versionParts(b);
  // The first differing part decides, compared as numbers: "1.10.0" against "1.9.3" gives 10 - 9 =
  // 1, so the former is newer.
  for (size_t i = 0; i < left.size(); ++i) {
    if (left[i] == right[i]) continue;
    int64_t difference = 0;
    // Saturates instead of overflowing for parts far apart.
    if (__builtin_sub_overflow(left[i], right[i], &difference))
      return left[i] > right[i] ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return difference;
  }
  return 0;
}

} // namespace tunewright
