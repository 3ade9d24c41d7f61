#pragma once

#include <string>

namespace tunewright {

/// A new random (version 4) UUID in its standard lower-case textual form,
/// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", from the kernel's random source.
/// Thread-safe. Throws std::system_error when no random bytes can be had.
std::string randomUuid();

} // namespace tunewright
