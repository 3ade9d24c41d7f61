/*
 * Fills sixteen bytes from the kernel, stamps the version and variant bits over them and writes
 * them out as hex digits with dashes.
 */
#include "Platform/RandomUuid.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <sys/random.h>
#include <system_error>

namespace tunewright {

std::string randomUuid() {
  std::array<uint8_t, 16> bytes{};
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so each round asks
  // only for what is still missing.
  for (size_t filled = 0; filled < bytes.size();) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    filled += static_cast<size_t>(n);
  }
  // Only the high four bits are replaced: 0xAB becomes 0x4B.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant

  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

} // namespace tunewright
