/*
 * Runs two verbs that share one index file at its default location: one fills it, the other
 * searches it. Filling settles on a list of folders, loads the old index, hands both to the scan
 * and saves what comes back. Searching loads that index, decodes the given recording and looks its
 * samples up, so it has nothing to match until a fill has stored tracks. Both use the same choice
 * of ffmpeg. Progress, counts and errors go to standard error, which leaves standard output to the
 * answer.
 */
#include "CommandLine/CommandLine.h"

#include "Models/Json.h"
#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/PlatformServices.h"
#include "Platform/Processors.h"
#include "Services/Audio/CaptureSettings.h"
#include "Services/Fingerprint/AudioDecoder.h"
#include "Services/Fingerprint/FingerprintIndexFile.h"
#include "Services/Fingerprint/FingerprintScan.h"
#include "Services/Fingerprint/Fingerprinter.h"
#include "Services/Fingerprint/ListenFolders.h"
#include "Services/Fingerprint/TrackIdentifier.h"
#include "Services/Settings/ConfigStore.h"
#include "Services/Settings/ListenFolderSetting.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sys/resource.h>
#include <unistd.h>

namespace tunewright::cli {
namespace {

// The first location that this user may execute. When none is, the first entry is returned all the
// same, so the caller has a path to try; the list must therefore never be empty.
std::filesystem::path firstFfmpeg() {
  for (const auto& path : CaptureSettings::ffmpegLocations())
    if (access(path.c_str(), X_OK) == 0) return path;
  return CaptureSettings::ffmpegLocations().front();
}

// Rounds to whole seconds before choosing the units, so 59.6 becomes "1 min 0 s", not "60 s". From
// an hour on the seconds are dropped: 3725 gives "1 h 2 min".
std::string duration(double seconds) {
  const long whole = std::lround(seconds);
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
  return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

/// "120 files done, 380 left, about 2 min 10 s left": rewritten in place on a
/// terminal, else a line every 50 files.
void showProgress(const FingerprintScanProgress& progress) {
  const bool terminal = isatty(STDERR_FILENO);
  if (!terminal && progress.done % 50 != 0 && progress.done != progress.total) return;
  const double elapsed = std::chrono::duration<double>(progress.elapsed).count();
  const size_t left = progress.total - progress.done;
  std::string line = std::to_string(progress.done) + " files done, " + std::to_string(left) + " left";
  // The average time per finished file times the files left: 120 done in 40 s with 380 left gives
  // 127 s, "2 min 7 s". With none done there is no average, and the division would be by zero.
  if (left > 0 && progress.done > 0) line += ", about " + duration(elapsed / progress.done * left) + " left";
  // The escape clears the old line, so a shorter text leaves no remains of a longer one. On a
  // terminal the newline waits for the last file, or the next call could not overwrite the line.
  std::cerr << (terminal ? "\r\033[K" : "") << line << (terminal && left > 0 ? "" : "\n") << std::flush;
}

std::filesystem::path homeFolder() {
  const char* home = std::getenv("HOME");
  return home && home[0] == '/' ? std::filesystem::path(home) : std::filesystem::path();
}

/// The setting's folders (listenFolders), those that exist.
std::vector<std::filesystem::path> chosenFolders() {
  std::vector<std::filesystem::path> folders;
  // Unreadable settings do not end the command: the list stays empty and the caller goes on to the
  // default folders.
  try {
    ConfigStore store(makePlatformServices().secretStore);
    for (const auto& folder : ListenFolderSetting::parse(store.config().listenFolders)) {
      std::error_code error;
      // A relative folder would depend on where the command was started, so it is skipped.
      if (folder.is_absolute() && std::filesystem::is_directory(folder, error)) folders.push_back(folder);
    }
  } catch (const std::exception& failure) {
    printError(std::string("the settings could not be read, so their folders are not used: ") + failure.what());
  }
  return folders;
}

} // namespace

// Named folders win, then those of the settings, then the defaults. One bad operand ends the
// command before anything is scanned.
int fingerprint(const std::vector<std::string>& operands) {
  std::vector<std::filesystem::path> folders;
  for (const std::string& operand : operands) {
    std::error_code error;
    if (!std::filesystem::is_directory(operand, error)) {
      printError("no such folder: " + operand);
      return failed;
    }
    // Made absolute so that the path holds from any working directory: "../Music" given in
    // /home/dj/sets becomes /home/dj/Music.
    folders.push_back(std::filesystem::absolute(operand, error).lexically_normal());
  }
  if (folders.empty()) folders = chosenFolders();
  if (folders.empty()) folders = ListenFolders::defaults(homeFolder());
  if (folders.empty()) {
    printError(
        "no music folder to fingerprint: name one (tunewright fingerprint FOLDER), or keep your music in ~/Music");
    return failed;
  }
  // Low priority for this process and the decoders it starts: the DJ's programs come first.
  if (setpriority(PRIO_PROCESS, 0, 10) != 0) {
    // Already lower, or not allowed: it runs as it is.
  }
  try {
    const auto location = FingerprintIndexFile::defaultLocation();
    const FingerprintIndex old = FingerprintIndexFile::load(location);
    FingerprintScanOptions options;
    options.ffmpeg = firstFfmpeg();
    options.workers = processors::usable();
    const auto result = FingerprintScan::update(old, folders, options, showProgress);
    for (const std::string& failure : result.failures) printError(failure);
    // Reached even when some files failed, so one unreadable file does not lose the rest. An
    // exception from the load or the scan skips it.
    FingerprintIndexFile::save(result.index, location);
    std::cerr << result.index.size() << " tracks in the index (" << result.added << " added, " << result.changed
              << " changed, " << result.removed << " gone, " << result.failures.size() << " unreadable)" << std::endl;
    // Some unreadable files still count as success; it fails only if the index ends up empty and
    // at least one file failed. Folders without music succeed.
    const bool nothingRead = result.index.size() == 0 && !result.failures.empty();
    return nothingRead ? failed : succeeded;
  } catch (const TunewrightError& error) {
    printError(error.message());
    return failed;
  }
}

int identify(const std::string& file, bool asJson) {
  // With JSON asked for, the message also goes to standard output as an object, so a script can
  // parse a failure too.
  auto fail = [&](const std::string& message) {
    printError(message);
    if (asJson) std::cout << json::write({{"error", message}}) << std::endl;
    return failed;
  };
  std::error_code missing;
  if (!std::filesystem::is_regular_file(file, missing)) return fail("no such audio file: " + file);
  try {
    const FingerprintIndex index = FingerprintIndexFile::load(FingerprintIndexFile::defaultLocation());
    // Checked before decoding, so no ffmpeg run is spent on a search that cannot match.
    if (index.size() == 0) return fail("the fingerprint index is empty: run tunewright fingerprint first");
    const DecodedAudio audio = AudioDecoder::decode(firstFfmpeg(), file, 30);
    const auto found = TrackIdentifier::identify(index, audio.samples);
    if (!found) return fail(file + ": not in your fingerprinted music");
    if (asJson) {
      std::cout << json::write({{"title", found->track.title},
                                {"artist", found->track.artist},
                                {"file", found->track.path},
                                {"offset", found->offsetSeconds},
                                {"speed", found->speed},
                                {"keyLock", found->keyLocked},
                                {"confidence", found->confidence}})
                << std::endl;
      return succeeded;
    }
    char figures[160];
    // Speed is a ratio, shown here as a signed change: 1.03 prints "+3.0 %". The JSON above keeps
    // the plain ratio and the confidence as a fraction.
    std::snprintf(figures, sizeof figures, "At: %.1f s\nSpeed: %+.1f %%%s\nConfidence: %.0f %%", found->offsetSeconds,
                  (found->speed - 1) * 100, found->keyLocked ? " (key lock)" : "", found->confidence * 100);
    const std::string name =
        found->track.artist.empty() ? found->track.title : found->track.artist + " - " + found->track.title;
    std::cout << text::printable(name) << "\nFile: " << text::printable(found->track.path) << "\n"
              << figures << std::endl;
    return succeeded;
  } catch (const TunewrightError& error) {
    // The file's name is put in front only if the message lacks it, so it is not said twice.
    return fail(error.message().find(file) == std::string::npos ? file + ": " + error.message() : error.message());
  }
}

} // namespace tunewright::cli
