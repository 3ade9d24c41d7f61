#pragma once

#include <chrono>
#include <optional>
#include <string_view>

/// Mixxx's time stamps, read by its set-log reader and by its library alike.
namespace tunewright::MixxxTimestamp {

/// "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" or
/// "yyyy-MM-dd'T'HH:mm:ss'Z'", strictly, around blanks. Read as UTC: Mixxx
/// writes SQLite's CURRENT_TIMESTAMP, which is UTC.
std::optional<std::chrono::system_clock::time_point> parse(std::string_view text);

} // namespace tunewright::MixxxTimestamp
