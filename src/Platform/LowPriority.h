#pragma once

/// Background work that must never be felt by the DJ's programs.
namespace tunewright::LowPriority {

/// Gives the calling thread, and the threads and child processes it starts
/// from now on, the lowest CPU priority (nice 19) and the idle I/O class, so
/// they only use what nothing else wants. Best effort: what the system
/// refuses is left as it is. Other threads of the process keep theirs.
void lowerThisThread();

} // namespace tunewright::LowPriority
