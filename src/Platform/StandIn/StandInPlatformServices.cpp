// The services of a build without a desktop backend: no desktop to ask, no
// process table and no keyring, so detection reads files and HTTP only and
// the keys stay in the settings file.
#include "Platform/PlatformServices.h"

namespace tunewright {

PlatformServices makePlatformServices() { return {}; }

bool hasDisplay() { return false; }

} // namespace tunewright
