/*
 * Finds a cover for a track by trying the player's art address, then the picture inside the audio
 * file, then an image lying beside it. Newly obtained bytes pass through kept(), which checks type
 * and size, stores them in the cache folder and prunes it; a web cover already cached is returned
 * directly. A source that yields nothing usable gives an empty result, and the search moves on to
 * the next.
 */
#include "Services/Cover/CoverFinder.h"

#include "Models/Text.h"
#include "Platform/BoundedFile.h"
#include "Platform/ChildProcess.h"
#include "Platform/HttpClient.h"
#include "Platform/Url.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunewright {
namespace {

namespace fs = std::filesystem;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* extensionFor(std::string_view type) {
  if (type == "image/png") return ".png";
  if (type == "image/gif") return ".gif";
  if (type == "image/webp") return ".webp";
  return ".jpg";
}

// Must list each extension extensionFor() can return, or fromArt() would miss covers stored under
// the one left out.
constexpr std::array<const char*, 4> cachedExtensions{".jpg", ".png", ".gif", ".webp"};

bool isWebAddress(std::string_view address) {
  const auto url = parseUrl(address);
  return url && (url->scheme == "http" || url->scheme == "https");
}

/// Written beside and renamed, so a reader never sees half a cover.
bool writeWhole(const fs::path& file, const std::string& bytes) {
  const fs::path temporary = file.string() + ".part";
  // O_NOFOLLOW makes the open fail if a symbolic link stands at the temporary name, so nothing is
  // written through it.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // close() comes first so that it runs even after a short write; a failed close counts as a
  // failed write.
  const bool ok = close(fd) == 0 && done == bytes.size();
  std::error_code error;
  if (ok) fs::rename(temporary, file, error);
  if (!ok || error) fs::remove(temporary, error);
  return ok && !error;
}

} // namespace

CoverFinder::CoverFinder(CoverFinderOptions options) : options_(std::move(options)) {
  if (options_.cacheFolder.empty()) options_.cacheFolder = defaultCacheFolder();
}

fs::path CoverFinder::defaultCacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && fs::path(cache).is_absolute()) return fs::path(cache) / "tunewright" / "covers";
  const char* home = std::getenv("HOME");
  if (home && fs::path(home).is_absolute()) return fs::path(home) / ".cache" / "tunewright" / "covers";
  // With no usable folder the path stays empty, and kept() then returns covers without storing
  // them.
  return {};
}

std::optional<fs::path> CoverFinder::localFile(std::string_view address) {
  constexpr std::string_view scheme = "file://";
  if (address.size() < scheme.size() || text::lowercased(address.substr(0, scheme.size())) != scheme) return {};
  std::string_view rest = address.substr(scheme.size());
  // Removes the nine letters of the host and keeps the slash that begins the path.
  if (text::lowercased(rest.substr(0, 10)) == "localhost/") rest.remove_prefix(9);
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  // Cut before decoding, so an escaped "%3F" or "%23" remains part of the file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    const int high = i + 2 < rest.size() ? hexDigit(rest[i + 1]) : -1;
    const int low = high >= 0 ? hexDigit(rest[i + 2]) : -1;
    // Refuses a broken or cut-off escape, and "%00", which would end the path early in system
    // calls.
    if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return fs::path(path).lexically_normal();
}

std::optional<fs::path> CoverFinder::besideImage(const fs::path& folder) {
  std::error_code error;
  // One slot for each name and extension, since a directory is listed in no set order. The index
  // is name * 3 + extension: cover.png is 2, folder.jpg is 3, so cover.png wins. The first filled
  // slot that is a regular file is the answer.
  std::vector<fs::path> found(3 * 3);
  static constexpr std::array<std::string_view, 3> names{"cover", "folder", "front"};
  static constexpr std::array<std::string_view, 3> extensions{".jpg", ".jpeg", ".png"};
  // The error_code forms keep an unreadable folder from throwing; the loop ends and whatever was
  // found so far is used.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& file = it->path();
    const std::string stem = text::lowercased(file.stem().string());
    const std::string extension = text::lowercased(file.extension().string());
    const auto name = std::find(names.begin(), names.end(), stem);
    const auto type = std::find(extensions.begin(), extensions.end(), extension);
    if (name == names.end() || type == extensions.end()) continue;
    fs::path& slot =
        found[static_cast<size_t>(name - names.begin()) * 3 + static_cast<size_t>(type - extensions.begin())];
    // Of two spellings (Cover.jpg, cover.JPG) the first in name order answers, every time.
    if (slot.empty() || file < slot) slot = file;
  }
  for (const auto& file : found)
    if (!file.empty() && BoundedFile::isRegularFile(file)) return file;
  return std::nullopt;
}

std::optional<CoverImage> CoverFinder::find(const CoverSources& sources, const CancellationToken& token) const {
  if (!sources.artAddress.empty()) {
    if (auto cover = fromArt(sources.artAddress, token)) return cover;
  }
  if (sources.audioFile.empty() || !sources.audioFile.is_absolute() || !BoundedFile::isRegularFile(sources.audioFile))
    return std::nullopt;
  // Cancellation is thrown, not returned as empty, so a caller can tell it from a track without a
  // cover.
  if (token.isCancelled()) throw CancelledError();
  if (auto cover = embedded(sources.audioFile, token)) return cover;
  if (auto beside = besideImage(sources.audioFile.parent_path())) return fromFile(*beside);
  return std::nullopt;
}

std::optional<CoverImage> CoverFinder::fromArt(const std::string& address, const CancellationToken& token) const {
  if (auto file = localFile(address)) return fromFile(*file);
  if (!isWebAddress(address)) return std::nullopt;
  // The name comes from the address, not the picture, so the cache can be searched before anything
  // is fetched.
  const std::string name = "web-" + CoverBytes::version(address);
  for (const char* extension : cachedExtensions) {
    const fs::path cached = options_.cacheFolder / (name + extension);
    if (!BoundedFile::isRegularFile(cached)) continue;
    // One byte over the limit is asked for so that a file too large shows itself: with a limit of
    // 10, 11 bytes are refused and 10 pass.
    auto bytes = BoundedFile::readTail(cached, options_.maxBytes + 1);
    if (!bytes || bytes->size() > options_.maxBytes) continue;
    const std::string type = CoverBytes::imageType(*bytes);
    if (type.empty()) continue;
    // Taken before the bytes are moved into the result, as the initialisers run from left to
    // right.
    const std::string version = CoverBytes::version(*bytes);
    return CoverImage{std::move(*bytes), type, version, cached};
  }
  HttpRequest request;
  request.url = address;
  request.requestTimeout = options_.fetchTimeout;
  request.totalTimeout = options_.fetchTimeout;
  request.maxResponseBytes = options_.maxBytes;
  // Only an HttpError becomes an empty result here; any other exception reaches the caller.
  try {
    HttpResponse response = HttpClient::sendBlocking(request, token);
    if (response.status != 200) return std::nullopt;
    return kept(std::move(response.body), name);
  } catch (const HttpError&) {
    return std::nullopt;
  }
}

std::optional<CoverImage> CoverFinder::embedded(const fs::path& audioFile, const CancellationToken& token) const {
  const auto ffmpeg = std::find_if(options_.ffmpegLocations.begin(), options_.ffmpegLocations.end(),
                                   [](const fs::path& p) { return access(p.c_str(), X_OK) == 0; });
  if (ffmpeg == options_.ffmpegLocations.end()) return std::nullopt;
  ChildProcess::Options run;
  run.timeout = options_.fetchTimeout;
  run.cancel = token;
  // "file:" keeps ffmpeg from reading a name as another protocol; the first
  // picture stream is copied as it is stored (JPEG or PNG).
  const std::vector<std::string> arguments{
      "-nostdin", "-hide_banner", "-v",         "error", "-i",   "file:" + audioFile.string(),
      "-map",     "0:v:0",        "-an",        "-c:v",  "copy", "-frames:v",
      "1",        "-f",           "image2pipe", "pipe:1"};
  try {
    ChildProcess::Result result = ChildProcess::run(*ffmpeg, arguments, run);
    if (!result.succeeded() || result.standardOutput.size() > options_.maxBytes) return std::nullopt;
    return kept(std::move(result.standardOutput));
  } catch (const std::system_error&) {
    // A child process that fails with a system error counts as no embedded picture, so find() can
    // still look beside the file.
    return std::nullopt;
  }
}

std::optional<CoverImage> CoverFinder::fromFile(const fs::path& file) const {
  if (!file.is_absolute() || !BoundedFile::isRegularFile(file)) return std::nullopt;
  auto bytes = BoundedFile::readTail(file, options_.maxBytes + 1);
  if (!bytes || bytes->size() > options_.maxBytes) return std::nullopt;
  return kept(std::move(*bytes));
}

std::optional<CoverImage> CoverFinder::kept(std::string bytes, std::string name) const {
  const std::string type = CoverBytes::imageType(bytes);
  if (type.empty() || bytes.size() > options_.maxBytes) return std::nullopt;
  CoverImage cover{std::move(bytes), type, {}, {}};
  // Reads cover.bytes because the parameter has already been moved from.
  cover.version = CoverBytes::version(cover.bytes);
  // Covers from files are named by their content, so tracks with the same picture share one cached
  // file.
  if (name.empty()) name = cover.version;
  if (options_.cacheFolder.empty()) return cover;
  std::error_code error;
  fs::create_directories(options_.cacheFolder, error);
  const fs::path file = options_.cacheFolder / (name + extensionFor(type));
  // A file already under this name is not written again. If writeWhole() reports failure, the
  // cover is still returned, with `cached` left empty.
  if (BoundedFile::isRegularFile(file) || writeWhole(file, cover.bytes)) {
    cover.cached = file;
    prune();
  }
  return cover;
}

// Removes the files written longest ago. Every regular file in the folder counts, so it must hold
// nothing but covers.
void CoverFinder::prune() const {
  std::error_code error;
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (fs::directory_iterator it(options_.cacheFolder, error), end; !error && it != end; it.increment(error)) {
    // Kept apart from the loop's error so that one unreadable entry does not end the listing.
    std::error_code ignored;
    if (it->is_regular_file(ignored)) files.emplace_back(it->last_write_time(ignored), it->path());
  }
  if (files.size() <= options_.cacheLimit) return;
  std::sort(files.begin(), files.end());
  // With five files and a limit of 3, i takes 0 and 1, and the two oldest go. Equal times are
  // ordered by path.
  for (size_t i = 0; i + options_.cacheLimit < files.size(); ++i) fs::remove(files[i].second, error);
}

} // namespace tunewright
