#pragma once

#include "Platform/MainQueue.h"
#include "Services/SetList/SetListStore.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tunewright {

/// Writes every track that stays on air for 30 seconds into the set list, at
/// that moment (so a track on air survives the program being killed), and its
/// end when it leaves the air. A quick look at a cue never counts. What cannot
/// be written (the file locked by another writer, a full disk, no file) stays
/// in memory, in order, and is written again every `retryInterval` and at the
/// next change; a set list that could not be opened is opened again then.
/// Failures go to the log, each distinct message once, and `problem` says
/// what is wrong. Main thread only; the queue must outlive the recorder.
class SetListRecorder {
public:
  static constexpr MainQueue::Duration minimumAirTime{30'000};
  static constexpr MainQueue::Duration retryInterval{10'000};

  /// Opens the set list (again), setting `told` when it did something the
  /// user should hear of (a file kept aside); throws what went wrong.
  using Opener = std::function<std::shared_ptr<SetListStore>(std::string& told)>;
  /// The user's set list (SetListStore::defaultPath), an unreadable file kept aside.
  static Opener usersSetList();

  /// `store` may be null: then `open` (if any) is tried now, and again with
  /// the tracks waiting; without either nothing is written.
  SetListRecorder(std::shared_ptr<SetListStore> store, MainQueue& queue, std::function<WallClock::time_point()> clock,
                  Opener open = {});
  ~SetListRecorder();
  SetListRecorder(const SetListRecorder&) = delete;
  SetListRecorder& operator=(const SetListRecorder&) = delete;

  /// A new track went on air now; the previous one, if any, ended now.
  void trackOnAir(const NowPlayingTrack& track);
  void trackOffAir();
  /// The track on air, better known (its tempo or key found; key in Camelot
  /// notation): its row, written or not, holds the new values, and it stays
  /// one row. Another track: nothing.
  void trackUpdated(const NowPlayingTrack& track);

  /// Tonight's list, or none when nothing was played in the last two hours
  /// (or the file cannot be read; the message is then thrown).
  std::optional<Night> tonight();
  /// The open set list, if any.
  std::shared_ptr<SetListStore> store() const { return store_; }

  /// What keeps tracks from the set list ("… 2 tracks are kept until it can
  /// be written."), or what was done about it (a file kept aside); empty when
  /// all is well.
  std::string problem() const;

private:
  /// A track not yet in the file, or one whose end is not.
  struct Unwritten {
    NowPlayingTrack track;
    int64_t started = 0;
    std::optional<int64_t> ended;
    std::optional<int64_t> id; ///< set: the row is written; its end (and tempo and key) are left
    bool current = false;      ///< the track on air
    bool retouch = false;      ///< with `id`: the row's tempo and key are to be those of `track`
  };

  void endCurrent();
  void writeCurrent();
  void open();
  void flush(bool retrying = false);
  void scheduleRetry();
  void note(const std::exception& error);
  int64_t nowSeconds() const;

  std::shared_ptr<SetListStore> store_;
  MainQueue& queue_;
  std::function<WallClock::time_point()> clock_;
  Opener open_;
  std::optional<NowPlayingTrack> current_;
  int64_t currentStarted_ = 0;
  std::optional<int64_t> currentId_;
  std::optional<MainQueue::TimerId> timer_;
  std::optional<MainQueue::TimerId> retry_;
  std::deque<Unwritten> unwritten_;
  std::string lastFailure_; ///< empty once everything is written
  std::string told_;        ///< a file kept aside, said once
};

} // namespace tunewright
