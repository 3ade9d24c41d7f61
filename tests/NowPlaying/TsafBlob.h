#pragma once

#include <cstring>
#include <string>
#include <string_view>

/// Builds djay history blobs byte by byte, the way djay frames them.
namespace tunewright::testing::tsaf {

inline std::string key(std::string_view name) {
  std::string bytes = "\x08";
  bytes += name;
  bytes += '\0';
  return bytes;
}

/// A text field: byte 8, the value, byte 0, then its key.
inline std::string text(std::string_view name, std::string_view value) {
  std::string bytes = "\x08";
  bytes += value;
  bytes += '\0';
  return bytes + key(name);
}

inline std::string float64(double value) {
  char bytes[8];
  std::memcpy(bytes, &value, 8);
  return std::string(bytes, 8);
}

inline std::string float32(float value) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  return std::string(bytes, 4);
}

/// A number field: the value's bytes, then its key.
inline std::string number(std::string_view name, double value) { return float64(value) + key(name); }

inline std::string header() {
  return std::string("TSAF\x03\x00\x00\x00\x01\x00\x00\x00", 12) + key("ADCHistorySessionItem");
}

inline std::string titleID(std::string_view id) {
  return std::string("ADCMediaItemTitleID") + "\x00\x08" + std::string(id) + '\0';
}

/// A whole item with the usual fields and trailing bytes after them.
inline std::string item(std::string_view title, std::string_view artist, double duration, double startTime,
                        std::string_view id = "0123456789abcdef0123456789abcdef") {
  return header() + text("title", title) + text("artist", artist) + number("duration", duration) +
         number("startTime", startTime) + titleID(id) + std::string("\x08uuid\0\x08tail-bytes\0", 18);
}

inline std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
  return out;
}

} // namespace tunewright::testing::tsaf
