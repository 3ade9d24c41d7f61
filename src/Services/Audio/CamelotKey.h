#pragma once

#include <string>
#include <string_view>

/// Any written form of a musical key to Camelot wheel notation ("8A").
namespace tunewright::CamelotKey {

/// Total and thread-safe: a value it cannot interpret comes back trimmed.
std::string toCamelot(std::string_view key);

} // namespace tunewright::CamelotKey
