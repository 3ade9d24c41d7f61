/*
 * Keeps the fingerprint index up to date on one background thread. A request stores the wanted
 * folders and raises a generation number under the mutex; the thread wakes, copies what it needs,
 * and runs a pass without the lock: choose folders, load the old index, scan, save, report. A
 * newer request, a stop or destruction cancels the pass under way through the shared cancellation
 * source.
 */
#include "Services/Fingerprint/BackgroundFingerprinting.h"

#include "Models/TunewrightError.h"
#include "Platform/LowPriority.h"
#include "Platform/Processors.h"
#include "Platform/SystemLog.h"
#include "Services/Audio/CaptureSettings.h"
#include "Services/Fingerprint/FingerprintIndexFile.h"
#include "Services/Fingerprint/FingerprintScan.h"
#include "Services/Fingerprint/ListenFolders.h"
#include "Services/Settings/ListenFolderSetting.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace tunewright {

BackgroundFingerprinting::BackgroundFingerprinting(Options options) : options_(std::move(options)) {}

std::shared_ptr<BackgroundFingerprinting> BackgroundFingerprinting::ofThisMachine() {
  Options options;
  try {
    options.index = FingerprintIndexFile::defaultLocation();
  } catch (const std::exception&) {
    return nullptr;
  }
  const auto& ffmpegs = CaptureSettings::ffmpegLocations();
  // The first location stands when none is executable, so the option still names a path; the list
  // must not be empty.
  options.ffmpeg = ffmpegs.front();
  const auto runnable =
      std::find_if(ffmpegs.begin(), ffmpegs.end(), [](const auto& path) { return access(path.c_str(), X_OK) == 0; });
  if (runnable != ffmpegs.end()) options.ffmpeg = *runnable;
  const char* home = std::getenv("HOME");
  // A relative or unset HOME leaves the home empty, and a pass then has no default folders to fall
  // back on.
  if (home && home[0] == '/') options.home = home;
  options.workers = processors::usable();
  return std::make_shared<BackgroundFingerprinting>(std::move(options));
}

BackgroundFingerprinting::~BackgroundFingerprinting() {
  {
    // The flag is set under the mutex so the thread cannot miss it between testing its condition
    // and going to sleep. The lock must be released before the join, because the loop needs it to
    // finish.
    std::lock_guard lock(mutex_);
    ending_ = true;
    cancel_.cancel();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundFingerprinting::keep(const std::string& listenFolders, Report report) {
  {
    std::lock_guard lock(mutex_);
    // The same setting again changes nothing, and the new report is not taken either. After a stop
    // no setting is wanted, so the same text does start a pass.
    if (wanted_ == listenFolders) return;
    wanted_ = listenFolders;
    report_ = std::move(report);
    ++generation_;
    cancel_.cancel();
    // The thread comes with the first pass: a program that never listens never starts it.
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  changed_.notify_all();
}

void BackgroundFingerprinting::stop() {
  std::lock_guard lock(mutex_);
  // The thread stays, asleep, for a later request; with nothing wanted its wait condition cannot
  // hold until then.
  wanted_.reset();
  cancel_.cancel();
}

void BackgroundFingerprinting::loop() {
  // Every pass and every decoder it starts runs only on what the DJ's programs leave.
  LowPriority::lowerThisThread();
  std::unique_lock lock(mutex_);
  for (;;) {
    // Comparing numbers merges requests: if pass 1 is running and three more arrive, the
    // generation is 4 and a single pass follows, with the latest setting.
    changed_.wait(lock, [&] { return ending_ || (wanted_ && passed_ != generation_); });
    if (ending_) return;
    passed_ = generation_;
    // The last source may already be cancelled, so each pass gets a new one. Replacing it under
    // the lock makes a later cancel reach this pass.
    cancel_ = CancellationSource();
    const CancellationToken token = cancel_.token();
    const std::string setting = *wanted_;
    const Report report = report_;
    lock.unlock();
    pass(setting, token, [&](const FingerprintProgress& progress) {
      // The report runs with the mutex held, so none begins once destruction has set the flag. A
      // report must therefore not call keep or stop on this object, which would wait for the same
      // mutex.
      std::lock_guard ending(mutex_);
      if (!ending_ && report) report(progress);
    });
    lock.lock();
  }
}

void BackgroundFingerprinting::pass(const std::string& listenFolders, const CancellationToken& token,
                                    const Report& report) {
  FingerprintProgress progress;
  progress.running = true;
  report(progress);
  std::vector<std::filesystem::path> folders;
  for (const auto& folder : ListenFolderSetting::parse(listenFolders)) {
    std::error_code error;
    // Relative paths and folders that are not there now are skipped; if that leaves none, the
    // defaults are used as if none had been named.
    if (folder.is_absolute() && std::filesystem::is_directory(folder, error)) folders.push_back(folder);
  }
  if (folders.empty() && !options_.home.empty()) folders = ListenFolders::defaults(options_.home);
  progress.running = false;
  if (folders.empty()) {
    progress.problem = "No music folder to fingerprint: name one, or keep your music in ~/Music";
    report(progress);
    return;
  }
  try {
    FingerprintScanResult result;
    {
      FingerprintIndex old;
      try {
        // If loading fails, the old index stays empty and the scan starts from nothing.
        old = FingerprintIndexFile::load(options_.index);
      } catch (const TunewrightError& error) {
        SystemLog::line("Tunewright: the fingerprint index is made again: " + error.message());
      }
      FingerprintScanOptions scan;
      scan.ffmpeg = options_.ffmpeg;
      scan.workers = options_.workers;
      scan.cancel = token;
      auto told = std::chrono::steady_clock::now();
      result = FingerprintScan::update(old, folders, scan, [&](const FingerprintScanProgress& step) {
        const auto now = std::chrono::steady_clock::now();
        // Limits reports to one per interval, the first a full interval after the start; the last
        // step is left to the closing report.
        if (now - told < options_.reportEvery || step.done >= step.total) return;
        told = now;
        FingerprintProgress running;
        running.running = true;
        running.done = step.done;
        running.total = step.total;
        // Average time per finished file times the files left: 10 of 40 done in 30 seconds gives 3
        // seconds each, so 90 for the other 30.
        running.secondsLeft =
            std::chrono::duration<double>(step.elapsed).count() / double(step.done) * double(step.total - step.done);
        report(running);
      });
      progress.done = result.added + result.changed + result.failures.size();
      progress.total = progress.done;
    }
    // The old index is gone by now: at most the new one and the ear's are held.
    // Also for a pass ended early: hours of a first pass are not lost to a quit.
    if (result.added > 0 || result.changed > 0 || result.removed > 0)
      FingerprintIndexFile::save(result.index, options_.index);
    for (const std::string& failure : result.failures) SystemLog::line("Tunewright: not fingerprinted: " + failure);
    progress.tracks = result.index.size();
    progress.failed = result.failures.size();
  } catch (const TunewrightError& error) {
    // A failed save ends here too, and the closing report then carries the message without a track
    // count.
    progress.problem = error.message();
  }
  report(progress);
}

FingerprintKeeping fingerprintingOfThisMachine() {
  auto keeper = BackgroundFingerprinting::ofThisMachine();
  if (!keeper) return {};
  // The returned function shares ownership of the keeper: when its last copy goes, the destructor
  // ends the thread. No value means stop, while an empty text is still a request.
  return [keeper](std::optional<std::string> listenFolders, BackgroundFingerprinting::Report report) {
    if (listenFolders)
      keeper->keep(*listenFolders, std::move(report));
    else
      keeper->stop();
  };
}

} // namespace tunewright
