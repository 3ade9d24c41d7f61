#pragma once

/// How many processors this program may run on. Thread-safe.
namespace tunewright::processors {

/// The processors the scheduler lets this process use (fewer than the
/// machine's under `taskset` or a container's CPU set); at least 1.
unsigned usable();

} // namespace tunewright::processors
