#pragma once

#include <exception>
#include <string>

/// What went wrong in a detection, told apart for the log: a failure of
/// something outside this program (a file, a process, a service, the
/// network) that a reader meets and reports, or a fault of the program
/// itself (a broken promise in its own code), which must never pass as one
/// more missed poll.
namespace tunewright {

struct FailureReport {
  bool fault = false; ///< a fault of this program, not of what it reads
  std::string reason; ///< the exception's own text
};

/// `error` described. Logic errors (out of range, invalid argument, length),
/// bad optional, variant, function or cast accesses, and anything that is no
/// std::exception are faults; every other std::exception (runtime and system
/// errors, NowPlayingError, TunewrightError, an allocation that failed) is
/// a failure met outside. A null `error` is a fault ("no exception").
FailureReport describeFailure(std::exception_ptr error);

} // namespace tunewright
