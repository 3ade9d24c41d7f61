#pragma once

#include <chrono>
#include <string>
#include <string_view>

/// The running version and the build date, each fixed on first use (thread-safe).
namespace tunewright::BuildInfo {

/// The project version the build was configured with ("1.0.0" if it stamped none).
const std::string& version();

/// The date stamped by the build ("dd.MM.yyyy"), or the local date of the first call when it stamped none.
const std::string& buildDate();

/// The rule behind buildDate(): `stamped` unless it is empty, else `now` as
/// "dd.MM.yyyy" in the local time zone.
std::string buildDateOr(std::string_view stamped, std::chrono::system_clock::time_point now);

} // namespace tunewright::BuildInfo
