#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The headless command line of the `tunewright` binary, for scripts,
/// streaming overlays and diagnosis: no window and no display needed.
namespace tunewright::cli {

/// Exit statuses: success, a failed command, a wrong call.
inline constexpr int succeeded = 0;
inline constexpr int failed = 1;
inline constexpr int wrongCall = 2;

/// What `tunewright` without a verb says on a machine without a display.
inline constexpr const char* noDisplay =
    "tunewright: no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set); without one, use "
    "tunewright now-playing, tunewright watch, tunewright suggest or tunewright config (tunewright --help)\n";

/// The text --help prints.
std::string usage();

/// Runs the verb in `arguments` (the program name left out) and returns the
/// exit status.
int run(const std::vector<std::string>& arguments);

/// Writes "tunewright: MESSAGE" as one line on standard error, made printable.
void printError(std::string_view message);

int nowPlaying(bool asJson);
/// `serve`: also the local server, on `port` (0: any free one; none: the settings' port).
int watch(bool serve = false, std::optional<uint16_t> port = std::nullopt);
/// Prints the set list: the nights of `date` ("YYYY-MM-DD"), else the last night.
int setList(const std::optional<std::string>& date, const std::string& format);
int suggest(bool asJson);
/// Decodes `file` with ffmpeg (from `start` for `duration` seconds when given)
/// and prints its tempo, key and loudness.
int analyze(const std::string& file, bool asJson, std::optional<double> start, std::optional<double> duration);
/// Brings the fingerprint index up to date with `folders` (none: the default folders).
int fingerprint(const std::vector<std::string>& folders);
/// Names the track in the recording `file` from the fingerprint index.
int identify(const std::string& file, bool asJson);
/// `config get [KEY]` and `config set KEY [VALUE]`; `operands` start with the action.
int config(const std::vector<std::string>& operands);

} // namespace tunewright::cli
