#pragma once

#include <string>
#include <vector>

/// The headless command line of the `tunewright` binary, for scripts,
/// streaming overlays and diagnosis: no window and no display needed.
namespace tunewright::cli {

/// The text --help prints and a wrong call gets on standard error.
extern const char* const usage;

/// Runs the verb in `arguments` (the program name left out) and returns the
/// exit status: 0 success, 1 failure of the command, 2 a wrong call.
int run(const std::vector<std::string>& arguments);

int nowPlaying(bool asJson);
int watch();
int suggest(bool asJson);

} // namespace tunewright::cli
