/*
 * Recognises regular files and reads no more than a given number of bytes from the end of one. The
 * read checks the opened descriptor rather than the path, so the file examined is the file read.
 */
#include "Platform/BoundedFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunewright::BoundedFile {

bool isRegularFile(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> readTail(const std::filesystem::path& path, size_t limit) {
  // Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> content;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const auto size = static_cast<size_t>(info.st_size);
    // A file of 100 bytes with a limit of 30 is read from offset 70; a smaller one from its start.
    if (size <= limit || lseek(fd, static_cast<off_t>(size - limit), SEEK_SET) >= 0) {
      std::string bytes;
      bytes.reserve(size > 0 && size < limit ? size : 0);
      char chunk[1 << 16];
      bool failed = false;
      // Bounded by the limit, not the size found above, since the file may grow meanwhile.
      while (bytes.size() < limit) {
        const ssize_t n = read(fd, chunk, std::min(sizeof chunk, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
      }
      // A read error discards the bytes already collected, so callers never get a partial tail.
      if (!failed) content = std::move(bytes);
    }
  }
  close(fd);
  return content;
}

} // namespace tunewright::BoundedFile
