#include "CommandLine/HeadlessSession.h"

namespace tunewright::cli {

HeadlessSession::HeadlessSession()
    : services(makePlatformServices()), store(std::make_unique<ConfigStore>(services.secretStore)),
      controller(std::make_shared<AppController>(*store, queue, platformParts(services))) {}

} // namespace tunewright::cli
