#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tunewright {

/// How far fingerprinting the listen folders in the background has come.
struct FingerprintProgress {
  bool running = false;              ///< a pass is under way; false once it is over
  size_t done = 0;                   ///< files of this pass fingerprinted (or failed) so far
  size_t total = 0;                  ///< files this pass fingerprints; 0 while it looks for them
  std::optional<double> secondsLeft; ///< estimated once a file is done
  size_t tracks = 0;                 ///< in the index, once the pass is over
  size_t failed = 0;                 ///< files of this pass that could not be read
  std::string problem;               ///< why the pass could not run or be kept, for the user

  bool operator==(const FingerprintProgress&) const = default;
};

} // namespace tunewright
