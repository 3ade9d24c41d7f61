#include "Services/Audio/AudioAnalysisService.h"

#include "Models/Json.h"
#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/ChildProcess.h"
#include "Platform/RandomUuid.h"
#include "Platform/Resources.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tunewright {
namespace {

// The regular-file test matters because directories usually carry the execute bit too. A missing
// or unreadable path gives false instead of an exception.
bool isExecutableFile(const fs::path& file) {
  std::error_code error;
  return fs::is_regular_file(file, error) && access(file.c_str(), X_OK) == 0;
}

// A child's output as text; bytes that are not UTF-8 count as no output.
std::string decoded(std::string bytes) { return text::isValidUtf8(bytes) ? std::move(bytes) : std::string(); }

// Why `file` cannot be decoded before ffmpeg is asked: it is missing or not a
// regular file (a folder, a device such as /dev/zero, a named pipe that would
// block); none when it is one.
std::optional<std::string> notAnAudioFile(const fs::path& file) {
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  const std::string name = file.string();
  switch (status.type()) {
  case fs::file_type::regular:
    return std::nullopt;
  case fs::file_type::not_found:
    return "no such audio file: " + name;
  case fs::file_type::directory:
    return name + " is a folder, not an audio file";
  case fs::file_type::character:
  case fs::file_type::block:
    return name + " is a device, not an audio file";
  case fs::file_type::fifo:
    return name + " is a named pipe (FIFO), not an audio file";
  case fs::file_type::socket:
    return name + " is a socket, not an audio file";
  default:
    return name + " cannot be read" + (error ? ": " + error.message() : std::string());
  }
}

// ffmpeg's reason for a failed decode in one line: its first line, without the
// "[mp3 @ 0x55d5c8a4b2c0] " a demuxer puts before it or the input's own name.
std::string ffmpegReason(const std::string& said, const std::string& input) {
  std::string line = said.substr(0, said.find('\n'));
  if (line.starts_with('[')) {
    const size_t end = line.find("] ");
    if (end != std::string::npos && line.find(" @ 0x") < end) line.erase(0, end + 2);
  }
  if (line.starts_with(input)) line.erase(0, input.size());
  return text::trimmed(line);
}

// Returns the bytes unchanged and reports a failure as a filesystem_error built from errno, so
// errno must still be intact when `fail` runs.
std::string readFile(const fs::path& file) {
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
    // A signal can interrupt the read before any data arrives; that is no error, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close() may overwrite errno, which would make the exception name the wrong cause.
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

// WorkFolder creates names with this prefix and removeStaleWorkFolders() deletes by it, so it must
// stay distinctive enough to match nothing else in the temporary folder.
constexpr const char* workFolderPrefix = "tunewright-audio-";
// Also compared in analyzeRecording() to recognise our own analyser, so it is more than a display
// name.
constexpr const char* ourAnalyzerName = "tunewright-analyzer";
constexpr const char* ourAnalyzerPrefix = "tunewright-analyzer: ";

// Rounds up to whole seconds: 25000 ms gives "25 seconds" and 1500 ms gives "2 seconds", so a
// short limit is never shown as 0.
std::string seconds(std::chrono::milliseconds duration) {
  return std::to_string((duration.count() + 999) / 1000) + " seconds";
}

// The call's own folder in the temporary folder, readable by this user only,
// removed with everything in it when the call ends however it ends.
class WorkFolder {
public:
  WorkFolder() : path_(fs::temp_directory_path() / (workFolderPrefix + randomUuid())) {
    // mkdir fails on a path that already exists, so the folder is always new and belongs to this
    // call. If it throws, the destructor does not run and nothing is removed.
    if (mkdir(path_.c_str(), 0700) != 0)
      throw fs::filesystem_error("Could not create the work folder", path_,
                                 std::error_code(errno, std::generic_category()));
  }
  ~WorkFolder() {
    // The overload with an error code does not throw on a failed removal, which would end the
    // program if it happened in a destructor during another exception.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, while the other object still uses it.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  fs::path operator/(const char* name) const { return path_ / name; }

private:
  fs::path path_;
};

// Creates `file` for this user only before a tool writes it: ffmpeg keeps the
// mode of a file it overwrites.
void createPrivately(const fs::path& file) {
  // O_NOFOLLOW refuses a symbolic link in the file's place, so nothing is created or changed at
  // its target.
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return; // the tool then reports what is wrong with the place
  // The mode given to open() applies only to a new file and is narrowed by the umask; this sets it
  // for an existing file as well.
  fchmod(fd, 0600);
  close(fd);
}

// The pointer refers into `locations`, so the vector must outlive its use; null means no location
// qualified.
const fs::path* firstExecutable(const std::vector<fs::path>& locations) {
  for (const auto& location : locations) {
    if (isExecutableFile(location)) return &location;
  }
  return nullptr;
}

/// What ffmpeg writes per second of audio here: 16-bit stereo at 44.1 kHz.
constexpr double wavBytesPerSecond = 44100.0 * 2 * 2;

// A number as ffmpeg reads a time in seconds.
std::string secondsArgument(double value) {
  char buffer[64];
  // Fixed notation with milliseconds: 12.5 becomes "12.500", and small values never turn into an
  // exponent.
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  return buffer;
}

} // namespace

std::optional<fs::path> AudioAnalysisTools::besideThisProgram(const std::string& name) {
  const fs::path self = Resources::currentExecutable();
  if (self.empty()) return std::nullopt;
  return self.parent_path() / name;
}

AudioAnalysisService::AudioAnalysisService(AudioAnalysisTools tools) : tools_(std::move(tools)) {}

std::optional<std::string> AudioAnalysisService::extractorPath() const {
  const char* override = std::getenv(extractorOverrideVariable);
  if (override && *override && isExecutableFile(override)) return std::string(override);

  for (const char* name : {"essentia_streaming_extractor_music", "essentia_streaming_extractor_music.exe"}) {
    ChildProcess::Result search;
    try {
      // A search tool that cannot be started throws, which counts as not found for this name.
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

bool AudioAnalysisService::canRecord() const { return firstExecutable(tools_.ffmpegLocations) != nullptr; }

// Looks again on each call, so a tool installed while the program runs is found the next time.
std::optional<AudioAnalyzer> AudioAnalysisService::analyzer() const {
  if (auto extractor = extractorPath()) return AudioAnalyzer{"Essentia", *extractor};
  if (tools_.analyzer && isExecutableFile(*tools_.analyzer)) return AudioAnalyzer{ourAnalyzerName, *tools_.analyzer};
  return std::nullopt;
}

void AudioAnalysisService::captureLoopback(const fs::path& outputPath, const CancellationToken& token) const {
  const auto limit =
      std::chrono::milliseconds(std::chrono::seconds(CaptureSettings::captureSeconds)) + tools_.captureMargin;
  // Said first, also where the platform names no device to try.
  if (!firstExecutable(tools_.ffmpegLocations)) throw TunewrightError("ffmpeg is not installed");
  for (const auto& device : CaptureSettings::candidateDevicesFromEnvironment(tools_.capture)) {
    const fs::path* ffmpeg = firstExecutable(tools_.ffmpegLocations);
    if (!ffmpeg) throw TunewrightError("ffmpeg is not installed");

    createPrivately(outputPath);
    ChildProcess::Result capture;
    try {
      capture = ChildProcess::run(*ffmpeg, CaptureSettings::ffmpegArguments(tools_.capture, device, outputPath),
                                  {.timeout = limit, .cancel = token, .lane = recording_});
    } catch (const std::system_error&) {
      continue;
    }
    if (capture.timedOut)
      throw TunewrightError("ffmpeg did not finish the " + std::to_string(CaptureSettings::captureSeconds) +
                            "-second recording within " + seconds(limit) + " and was stopped");
    if (capture.exitStatus != 0) continue;
    std::error_code error;
    auto size = fs::file_size(outputPath, error);
    if (!error && size > 0) return;
  }
  throw TunewrightError(tools_.captureFailure);
}

Features AudioAnalysisService::analyze(const CancellationToken& token) const {
  auto chosen = analyzer();
  if (!chosen) throw TunewrightError("no audio analyzer is installed (Essentia's extractor or tunewright-analyzer)");

  WorkFolder work;
  const fs::path recording = work / "sample.wav";
  captureLoopback(recording, token);
  return analyzeRecording(*chosen, recording, work / "features.json", token);
}

Features AudioAnalysisService::analyzeFile(const fs::path& file, std::optional<double> start,
                                           std::optional<double> duration, const CancellationToken& token) const {
  if (auto why = notAnAudioFile(file)) throw TunewrightError(*why);
  auto chosen = analyzer();
  if (!chosen) throw TunewrightError("no audio analyzer is installed (Essentia's extractor or tunewright-analyzer)");
  const fs::path* ffmpeg = firstExecutable(tools_.ffmpegLocations);
  if (!ffmpeg) throw TunewrightError("ffmpeg is not installed");

  WorkFolder work;
  const fs::path wav = work / "sample.wav";
  createPrivately(wav);
  // "file:" keeps a name that looks like a protocol or an option a plain file.
  std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error"};
  if (start) arguments.insert(arguments.end(), {"-ss", secondsArgument(*start)});
  arguments.insert(arguments.end(), {"-i", "file:" + fs::absolute(file).string()});
  // A file (or a playlist of files) may hold hours: ffmpeg writes no more than the analysers read, and a
  // second to tell a longer file by, in time and in bytes, before it writes it.
  const double wanted = std::min(duration.value_or(tools_.longestSeconds + 1), tools_.longestSeconds + 1);
  const auto mostBytes = static_cast<uint64_t>(std::ceil(wanted * wavBytesPerSecond)) + 4096;
  arguments.insert(arguments.end(), {"-t", secondsArgument(wanted)});
  arguments.insert(arguments.end(), {"-vn", "-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le", "-fs",
                                     std::to_string(mostBytes), "-f", "wav", "-y", wav.string()});
  auto run = ChildProcess::run(*ffmpeg, arguments, {.timeout = tools_.analysisLimit, .cancel = token});
  if (run.timedOut)
    throw TunewrightError("ffmpeg did not finish decoding " + file.string() + " within " +
                          seconds(tools_.analysisLimit) + " and was stopped");
  if (run.exitStatus != 0) {
    // ffmpeg names the input again; once is enough.
    const std::string said = ffmpegReason(text::trimmed(decoded(run.standardError + run.standardOutput)),
                                          "file:" + fs::absolute(file).string() + ": ");
    throw TunewrightError("ffmpeg cannot decode " + file.string() + (said.empty() ? "" : ": " + said));
  }
  std::error_code unknown;
  const uintmax_t written = fs::file_size(wav, unknown);
  if (!unknown && static_cast<double>(written) / wavBytesPerSecond > tools_.longestSeconds + 0.5) {
    const std::string minutes = std::to_string(static_cast<int>(tools_.longestSeconds / 60)) + " minutes";
    throw TunewrightError("the audio" + (start ? " from " + secondsArgument(*start) + " s" : std::string()) +
                          " is longer than " + minutes + "; the analyzer reads at most " + minutes +
                          " (choose a part with --start and --duration)");
  }
  return analyzeRecording(*chosen, wav, work / "features.json", token);
}

Features AudioAnalysisService::analyzeRecording(const AudioAnalyzer& chosen, const fs::path& recording,
                                                const fs::path& output, const CancellationToken& token) const {
  auto run = ChildProcess::run(chosen.program, {recording.string(), output.string()},
                               {.timeout = tools_.analysisLimit, .cancel = token, .lane = analysing_});
  if (run.timedOut)
    throw TunewrightError("run " + chosen.name + ": stopped after " + seconds(tools_.analysisLimit) +
                          " without finishing");
  if (run.exitStatus == 1 && chosen.name == ourAnalyzerName) {
    // Our analyser's refusal is written for the user: the input it cannot use and why.
    std::string said = text::trimmed(decoded(run.standardError));
    if (said.starts_with(ourAnalyzerPrefix)) said.erase(0, std::string_view(ourAnalyzerPrefix).size());
    if (!said.empty()) throw TunewrightError(said);
  }
  if (run.exitStatus != 0) {
    // A child ended by a signal reports the signal number as its status.
    int status = run.exitStatus == -1 ? run.terminatingSignal : run.exitStatus;
    std::string said = decoded(run.standardOutput + run.standardError);
    throw TunewrightError("run " + chosen.name + ": exit " + std::to_string(status) + " (" + said + ")");
  }
  Features features = EssentiaFeatures::read(json::parse(readFile(output)));
  features.analyzer = chosen.name;
  return features;
}

// Age is judged by the folder's modification time, so `age` must stay well above the longest
// possible call. An error while listing ends the sweep quietly.
void AudioAnalysisService::removeStaleWorkFolders(std::chrono::minutes age) {
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error);
  if (error) return;
  const auto now = std::chrono::system_clock::now();
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(workFolderPrefix)) continue;
    struct stat info {};
    // lstat does not follow links, so a symbolic link with a matching name fails the directory
    // test and is left alone, as are other users' folders.
    if (lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) continue;
    if (now - std::chrono::system_clock::from_time_t(info.st_mtime) < age) continue;
    // Kept apart from `error`, which controls the loop: one folder that cannot be removed must not
    // stop the sweep.
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

} // namespace tunewright
