#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tunewright {

/// The secrets a user may hand the program in its environment: the API keys
/// and VirtualDJ's network-control token. No child process needs them.
namespace SecretEnvironment {

inline constexpr std::array<std::string_view, 3> names = {"OPENAI_API_KEY", "TINKER_API_KEY",
                                                          "VIRTUALDJ_NETWORK_CONTROL_TOKEN"};

/// Whether an environment entry ("NAME=value") is one of those secrets.
bool isSecretEntry(std::string_view entry);

/// Takes the secrets out of the environment into this process's own keeping,
/// so the children that libraries start (the web engine's helpers, a browser
/// opened for a link) never inherit them, and wipes their values in the block
/// the process was started with, which others of the same user (and root)
/// can read. Call once, first thing in main, before any thread runs.
void withhold();

/// A variable as the process was given it: the environment's value when it
/// is set and not empty, else the value withheld at start; empty otherwise.
std::string variable(std::string_view name);

} // namespace SecretEnvironment
} // namespace tunewright
