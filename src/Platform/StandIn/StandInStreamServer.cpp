// A build without a desktop backend has no local server: `serve` and the
// settings' server switch then say so.
#include "Services/Stream/StreamServer.h"

namespace tunewright {

StreamServerFactory makeStreamServerFactory() { return {}; }

} // namespace tunewright
