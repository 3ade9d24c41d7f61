#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

/// Whether a program runs, and its process ids, by running pgrep with an
/// exact, case-insensitive whole-name match (the name as
/// ProcessTable::programName gives it): for a machine without /proc. Stateless
/// and thread-safe; every call starts its own child processes and waits for
/// them. Never fails: a tool that cannot start or answers garbage counts as
/// "nothing runs".
namespace tunewright::linux_desktop::Pgrep {

inline const std::filesystem::path defaultPgrep = "/usr/bin/pgrep";

/// True as soon as one name (tried in order, one pgrep run each) matches a
/// running process; false for an empty list.
bool isRunning(const std::vector<std::string>& names, const std::filesystem::path& pgrep = defaultPgrep);

/// The ids pgrep prints for the name, in its order; empty when none.
std::vector<int32_t> processIDs(std::string_view name, const std::filesystem::path& pgrep = defaultPgrep);

} // namespace tunewright::linux_desktop::Pgrep
