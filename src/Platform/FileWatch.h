#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace tunewright {

/// Tells when a file may have changed: written in place, replaced by a rename
/// (the usual atomic save), created or removed. A hint to read it again, no
/// more: a burst of changes may be told once or several times, and the
/// watcher's own writes are told too.
class FileWatch {
public:
  /// Keeps the watch; dropping it ends the calls.
  using Subscription = std::shared_ptr<void>;

  virtual ~FileWatch() = default;

  /// Calls `changed` after each change seen of `file` (its folder must exist),
  /// on the thread that runs the main loop of the thread calling this; null
  /// when the file cannot be watched.
  virtual Subscription watch(const std::filesystem::path& file, std::function<void()> changed) = 0;
};

} // namespace tunewright
