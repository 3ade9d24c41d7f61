#pragma once

#include "Services/Library/LibraryIndex.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tunewright {

/// Reads Mixxx's library file (mixxxdb.sqlite): every track that is not
/// deleted, with its file and its newest entry in Mixxx's play history.
namespace MixxxLibraryReader {

/// The tracks, in the library's order; none when the file is missing, locked,
/// not SQLite or not laid out as Mixxx lays it out.
std::optional<std::vector<LibraryTrack>> read(const std::filesystem::path& database);

/// The same tracks straight into an index, never held as a list too.
/// `why`, when given, gets the reason of a failed read.
std::optional<LibraryIndex> readIndex(const std::filesystem::path& database, std::string* why = nullptr);

/// A key as Mixxx numbers it (library.key_id, 1 C major to 24 B minor) in
/// Camelot notation; empty for 0 and unknown numbers.
std::string camelotForKeyId(int64_t keyId);

} // namespace MixxxLibraryReader

/// The library index, read again only when the file changed (its modification
/// time or size), never on every look. Of several places where a library may
/// be (a native and a Flathub Mixxx), the existing file written last is the
/// one in use. Thread-safe: a read that was given up on may still be running
/// when the next look comes.
class MixxxLibrary {
public:
  /// Empty paths are no library.
  explicit MixxxLibrary(std::vector<std::filesystem::path> places);
  explicit MixxxLibrary(std::filesystem::path database)
      : MixxxLibrary(std::vector<std::filesystem::path>{std::move(database)}) {}

  /// The index as the file is now; null when there is no readable library.
  std::shared_ptr<const LibraryIndex> index();

  /// Whether a library file exists at all (no reading).
  bool present() const;

  /// Why there is no index: the last read's failure (a locked, damaged or
  /// foreign file), or a place that holds a folder or a pipe; empty otherwise.
  std::string problem();

private:
  struct Stamp {
    std::filesystem::path database;
    std::filesystem::file_time_type modified;
    uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };

  /// The existing place written last, with its modification time; none when none exists.
  std::optional<std::pair<std::filesystem::path, std::filesystem::file_time_type>> inUse() const;

  std::vector<std::filesystem::path> places_;
  std::mutex lock_;                           ///< guards what follows
  std::optional<Stamp> readAt_;               // guarded by lock_
  std::shared_ptr<const LibraryIndex> index_; // guarded by lock_
  std::string problem_;                       // guarded by lock_
};

} // namespace tunewright
