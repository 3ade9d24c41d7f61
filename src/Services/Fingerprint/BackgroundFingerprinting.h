#pragma once

#include "Models/FingerprintProgress.h"
#include "Platform/Cancellation.h"
#include "Services/AppController.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tunewright {

/// Keeps the fingerprint index of the listen folders up to date while the
/// program listens: a pass fingerprints the files new or changed since the
/// index was written and drops the files gone (FingerprintScan), on a
/// thread of its own at low priority with as many decoders as the machine
/// has cores, and replaces the index file when something changed, which the
/// ear then reads again. Passes run one at a time; a new setting ends the
/// pass under way at once and starts over, and destroying it ends the pass
/// at once, leaving no child; what an ended pass finished is written all the
/// same. Thread-safe.
class BackgroundFingerprinting {
public:
  using Report = std::function<void(const FingerprintProgress&)>;

  struct Options {
    std::filesystem::path ffmpeg;
    std::filesystem::path index; ///< the index file the ear reads
    std::filesystem::path home;  ///< where the default folders are looked for
    unsigned workers = 1;
    /// Progress between a pass's first and last report is told at most this often.
    std::chrono::milliseconds reportEvery{1000};
  };

  explicit BackgroundFingerprinting(Options options);
  /// This machine's: its ffmpeg, the index in the data folder, every core.
  /// None without a data folder.
  static std::shared_ptr<BackgroundFingerprinting> ofThisMachine();
  ~BackgroundFingerprinting();
  BackgroundFingerprinting(const BackgroundFingerprinting&) = delete;
  BackgroundFingerprinting& operator=(const BackgroundFingerprinting&) = delete;

  /// Fingerprints the folders `listenFolders` names (ListenFolderSetting;
  /// none, or none that exists: the defaults), unless the last call named the
  /// same (its pass is under way or done: a pass runs once per setting).
  /// `report` hears the pass from its thread: when it starts (running, no
  /// total yet), as files are done, and when it is over (not running, with
  /// the index's size or the problem).
  void keep(const std::string& listenFolders, Report report);
  /// Ends the pass under way at once, keeping what it finished; the next
  /// keep() runs a pass whatever it names.
  void stop();

private:
  void loop();
  void pass(const std::string& listenFolders, const CancellationToken& token, const Report& report);

  Options options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> wanted_; // guarded by mutex_
  uint64_t generation_ = 0;           // guarded by mutex_
  uint64_t passed_ = 0;               // guarded by mutex_: the generation last started
  Report report_;                     // guarded by mutex_
  CancellationSource cancel_;         // guarded by mutex_: the pass under way's
  bool ending_ = false;               // guarded by mutex_
  std::thread thread_;
};

/// The controller's hook to this machine's background fingerprinting
/// (BackgroundFingerprinting::ofThisMachine), which lives as long as the
/// hook; empty without a data folder.
FingerprintKeeping fingerprintingOfThisMachine();

} // namespace tunewright
