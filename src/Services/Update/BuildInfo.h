#pragma once

#include <chrono>
#include <string>
#include <string_view>

/// The running version and the build date, each fixed on first use (thread-safe).
namespace tunewright::BuildInfo {

/// The project version the build was configured with ("1.0.0" if it stamped none).
const std::string& version();

/// The date stamped by the build (ISO 8601, "2026-12-18"), or the local date of the first call when it stamped none.
const std::string& buildDate();

/// The rule behind buildDate(): `stamped` unless it is empty, else `now` as
/// "yyyy-MM-dd" in the local time zone.
std::string buildDateOr(std::string_view stamped, std::chrono::system_clock::time_point now);

} // namespace tunewright::BuildInfo
