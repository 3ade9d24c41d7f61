#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

/// Reads other applications' files without trusting what they are: only a
/// regular file (after links) is read, never a FIFO, device or folder, and never
/// more than a limit, so a file that never ends or never answers costs nothing.
namespace tunewright::BoundedFile {

/// Whether `path` names a regular file (after links).
bool isRegularFile(const std::filesystem::path& path);

/// The last `limit` bytes of the regular file at `path` (all of it when it is
/// smaller), or nothing when it is not a regular file or cannot be read. A file
/// whose size is not known ahead (those of /proc) is read from its start, at
/// most `limit` bytes.
std::optional<std::string> readTail(const std::filesystem::path& path, size_t limit);

} // namespace tunewright::BoundedFile
