#pragma once

#include "Platform/ProcessTable.h"

#include <string>
#include <vector>

namespace tunewright {

/// The DJ programs and players Tunewright reads that run now, by the names
/// people know them by ("Mixxx", "Spotify"), in the readers' order; for the
/// first page, which says what it found before any track plays.
std::vector<std::string> runningPrograms(ProcessTable& processes);

} // namespace tunewright
