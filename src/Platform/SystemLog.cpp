/*
 * Writes the text and its newline in one call under a lock, so lines from several threads do not
 * mix.
 */
#include "Platform/SystemLog.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace tunewright::SystemLog {

void line(std::string_view text) {
  static std::mutex serial;
  std::lock_guard guard(serial);
  std::string out(text);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

} // namespace tunewright::SystemLog
