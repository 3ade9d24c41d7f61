#pragma once

#include "Platform/PlatformServices.h"
#include "Platform/RunLoopMainQueue.h"
#include "Platform/Task.h"
#include "Services/AppController.h"
#include "Services/Settings/ConfigStore.h"

#include <memory>
#include <optional>

namespace tunewright::cli {

/// The application without its window: this desktop's platform services,
/// the user's settings (keys from the keyring when it answers) and the
/// controller, on a run loop that the calling thread drives.
class HeadlessSession {
public:
  /// Throws the settings store's error.
  HeadlessSession();

  /// Runs the queue until `task` has ended; its outcome.
  template <typename T> Outcome<T> runToEnd(Task<T> task) {
    std::optional<Outcome<T>> outcome;
    spawn<T>(queue, std::move(task), [&](Outcome<T> done) {
      outcome.emplace(std::move(done));
      queue.stop();
    });
    queue.run();
    return std::move(*outcome);
  }

  RunLoopMainQueue queue;
  PlatformServices services;
  std::unique_ptr<ConfigStore> store;
  std::shared_ptr<AppController> controller;
};

} // namespace tunewright::cli
