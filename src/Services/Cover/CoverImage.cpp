/*
 * Tells a picture's type from its leading bytes, hashes its content into a version text and writes
 * a cover as a base64 data address. The functions share no state.
 */
#include "Services/Cover/CoverImage.h"

#include <cstdint>
#include <cstdio>

namespace tunewright::CoverBytes {

std::string imageType(std::string_view bytes) {
  const auto starts = [&](std::string_view magic, size_t at = 0) { return bytes.substr(at, magic.size()) == magic; };
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  return {};
}

std::string version(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  // Unsigned, since a signed byte of 0x80 or more would be sign-extended and alter the upper bits
  // of the hash too.
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string dataUrl(const CoverImage& cover) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:" + cover.contentType + ";base64,";
  out.reserve(out.size() + (cover.bytes.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(cover.bytes.data());
  const size_t size = cover.bytes.size();
  for (size_t i = 0; i < size; i += 3) {
    // Three bytes make 24 bits, cut into four 6-bit indexes; missing bytes count as zero and their
    // places become '='. The single byte 0x4D gives n = 0x4D0000, indexes 19 and 16, so "TQ==".
    const uint32_t n = (uint32_t{in[i]} << 16) | (i + 1 < size ? uint32_t{in[i + 1]} << 8 : 0) |
                       (i + 2 < size ? uint32_t{in[i + 2]} : 0);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < size ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < size ? alphabet[n & 63] : '=';
  }
  return out;
}

} // namespace tunewright::CoverBytes
