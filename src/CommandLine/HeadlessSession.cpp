#include "CommandLine/HeadlessSession.h"

#include "Services/Fingerprint/EarListener.h"

namespace tunewright::cli {
namespace {

// Desktop notifications belong to the window; the verbs speak on standard output.
AppControllerParts withoutNotifications(AppControllerParts parts) {
  parts.notifier.reset();
  return parts;
}

} // namespace

HeadlessSession::HeadlessSession()
    : services(makePlatformServices()), store(std::make_unique<ConfigStore>(services.secretStore)),
      controller(std::make_shared<AppController>(
          *store, queue, withoutNotifications(platformParts(services, earOfThisMachine(services.capture))))) {}

} // namespace tunewright::cli
