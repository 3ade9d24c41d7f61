// A build without a desktop backend has no local server: `serve` and the
// settings' server switch then say so.
#include "Platform/StreamServer.h"

namespace tunewright {

SiteServerFactory makeSiteServerFactory() { return {}; }

} // namespace tunewright
