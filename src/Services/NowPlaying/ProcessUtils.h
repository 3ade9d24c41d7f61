#pragma once

#include "Platform/ProcessTable.h"

#include <string>
#include <string_view>

namespace tunewright::ProcessUtils {

/// Trimmed, lower-cased, a trailing ".app" cut off: how the readers compare
/// a program's names, and how the process table matches them.
inline std::string normalize(std::string_view name) { return ProcessTable::programName(name); }

} // namespace tunewright::ProcessUtils
