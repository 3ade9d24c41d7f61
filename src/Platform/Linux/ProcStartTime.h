#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

/// When a running process started, from the kernel's process table (`/proc`):
/// the boot time of `stat` plus the start of `PID/stat`. Stateless and
/// thread-safe; none when the process or the table cannot be read.
namespace tunewright::linux_desktop::ProcStartTime {

std::optional<std::chrono::system_clock::time_point> of(int32_t pid, const std::filesystem::path& proc = "/proc");

/// The start field (clock ticks after boot) of one `PID/stat` line: the
/// twentieth field after the command name's closing parenthesis (the name
/// itself may hold blanks and parentheses).
std::optional<uint64_t> startTicks(std::string_view statLine);

/// The seconds of the "btime" line of `stat`.
std::optional<int64_t> bootTime(std::string_view statText);

} // namespace tunewright::linux_desktop::ProcStartTime
