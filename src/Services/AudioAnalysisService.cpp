/*
 * Records a sample of system audio and has the Essentia extractor measure it, as two child
 * processes that hand over through files in one temporary folder. The extractor is located first,
 * so a missing one costs no recording; then come the capture, the extractor run and the parsing of
 * the JSON it wrote. The tool locations are the only state the methods share, and none of them
 * changes it.
 */
#include "Services/AudioAnalysisService.h"

#include "Models/Json.h"
#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/ChildProcess.h"
#include "Platform/RandomUuid.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tunewright {
namespace {

bool isExecutableFile(const fs::path& file) {
  std::error_code error;
  // The error_code form makes a missing path answer false instead of throwing. Directories can
  // pass the X_OK test as well, hence the regular-file check.
  return fs::is_regular_file(file, error) && access(file.c_str(), X_OK) == 0;
}

// A child's output as text; bytes that are not UTF-8 count as no output.
std::string decoded(std::string bytes) { return text::isValidUtf8(bytes) ? std::move(bytes) : std::string(); }

std::string readFile(const fs::path& file) {
  // Takes errno at the moment it is called, so nothing that may change errno can come between the
  // failed call and this.
  auto fail = [&] {
    throw fs::filesystem_error("Could not read the extractor's output", file,
                               std::error_code(errno, std::generic_category()));
  };
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail();
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any data arrived; nothing is lost by trying again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, which would make the exception report the wrong cause.
      int saved = errno;
      close(fd);
      errno = saved;
      fail();
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

// The call's own folder in the temporary folder, removed with everything in it
// when the call ends however it ends.
class WorkFolder {
public:
  // The random part of the name keeps simultaneous calls out of each other's files.
  WorkFolder() : path_(fs::temp_directory_path() / ("tunewright-audio-" + randomUuid())) {
    fs::create_directories(path_);
  }
  ~WorkFolder() {
    // An exception leaving a destructor would end the program, so a failed removal is ignored.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would delete the folder while the other object still uses it.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  fs::path operator/(const char* name) const { return path_ / name; }

private:
  fs::path path_;
};

} // namespace

AudioAnalysisService::AudioAnalysisService(AudioAnalysisTools tools) : tools_(std::move(tools)) {}

std::optional<std::string> AudioAnalysisService::extractorPath() const {
  const char* override = std::getenv(extractorOverrideVariable);
  // An override that is empty or not executable is passed over without an error, and the search
  // goes on.
  if (override && *override && isExecutableFile(override)) return std::string(override);

  for (const char* name : {"essentia_streaming_extractor_music", "essentia_streaming_extractor_music.exe"}) {
    ChildProcess::Result search;
    try {
      search = ChildProcess::run(tools_.searchTool, {name});
    } catch (const std::system_error&) {
      continue;
    }
    // Like the search itself: its exit status is not consulted and the path
    // found is not checked again.
    std::string found = text::trimmed(decoded(std::move(search.standardOutput)));
    if (!found.empty()) return found;
  }
  return std::nullopt;
}

void AudioAnalysisService::captureLoopback(const fs::path& outputPath) const {
  for (const auto& device : CaptureSettings::candidateDevicesFromEnvironment()) {
    const fs::path* ffmpeg = nullptr;
    for (const auto& location : tools_.ffmpegLocations) {
      if (!isExecutableFile(location)) continue;
      ffmpeg = &location;
      break;
    }
    // Another device could not help here, so this ends the whole attempt rather than moving on.
    if (!ffmpeg) throw TunewrightError("ffmpeg is not installed");

    ChildProcess::Result capture;
    try {
      capture = ChildProcess::run(*ffmpeg, CaptureSettings::ffmpegArguments(device, outputPath));
    } catch (const std::system_error&) {
      continue;
    }
    if (capture.exitStatus != 0) continue;
    std::error_code error;
    // On failure file_size returns the largest possible value, so the error has to be tested along
    // with the size.
    auto size = fs::file_size(outputPath, error);
    if (!error && size > 0) return;
  }
  throw TunewrightError("system audio capture requires ffmpeg and a loopback device such as BlackHole");
}

Features AudioAnalysisService::analyze() const {
  auto extractor = extractorPath();
  if (!extractor) throw TunewrightError("Essentia extractor is not installed");

  // Lives until the function is left, so both files exist while the extractor runs and while its
  // output is read.
  WorkFolder work;
  const fs::path recording = work / "sample.wav";
  const fs::path output = work / "features.json";
  captureLoopback(recording);

  auto run = ChildProcess::run(*extractor, {recording.string(), output.string()});
  if (run.exitStatus != 0) {
    // A child ended by a signal reports the signal number as its status.
    int status = run.exitStatus == -1 ? run.terminatingSignal : run.exitStatus;
    // The two streams are checked as one text: a byte that is not UTF-8 in either leaves the
    // message without any output.
    std::string said = decoded(run.standardOutput + run.standardError);
    throw TunewrightError("run Essentia: exit " + std::to_string(status) + " (" + said + ")");
  }
  return EssentiaFeatures::read(json::parse(readFile(output)));
}

} // namespace tunewright
