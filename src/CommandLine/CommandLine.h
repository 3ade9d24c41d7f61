#pragma once

#include <array>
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
/// A command stopped by a signal exits with this plus the signal's number, as the shell reports it.
inline constexpr int stoppedBy = 128;

/// The commands, in the order --help lists them.
inline constexpr std::array<std::string_view, 9> commandNames = {
    "now-playing", "watch", "suggest", "config", "serve", "setlist", "analyze", "fingerprint", "identify"};

/// What `tunewright` without a verb says on a machine without a display: one
/// line naming every command, which all run without one. (Inline: the window
/// program says it too, without the verbs linked in.)
inline std::string noDisplay() {
  std::string names;
  for (size_t i = 0; i < commandNames.size(); ++i)
    names += (i == 0 ? "" : i + 1 == commandNames.size() ? " or " : ", ") + std::string(commandNames[i]);
  return "tunewright: no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set); without one, use "
         "tunewright " +
         names + " (tunewright --help)\n";
}

/// The text --help prints.
std::string usage();

/// A wrong call: "tunewright: MESSAGE" and the line saying where help is
/// ("Try 'tunewright VERB --help'.") on standard error; returns wrongCall.
int wrongArguments(const std::string& message, std::string_view verb = {});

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
