#include "CommandLine/CommandLine.h"
#include "CommandLine/HeadlessSession.h"
#include "CommandLine/StopSignals.h"

#include "Bridge/EventSink.h"
#include "Models/Json.h"
#include "Platform/Resources.h"
#include "Services/PageEvents.h"
#include "Services/Stream/StreamOutputs.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

namespace tunewright::cli {
namespace {

/// Every event as one line {"event": NAME, "payload": PAYLOAD}, flushed at once.
/// A closed standard output ends the watch.
class JsonLinesSink final : public EventSink {
public:
  explicit JsonLinesSink(RunLoopMainQueue& queue) : queue_(queue) {}

  void emit(std::string_view event, const std::optional<std::string>& payloadJson) override {
    const std::string line = "{\"event\":" + json::write(json::Value(std::string(event))) +
                             ",\"payload\":" + payloadJson.value_or("null") + "}\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) queue_.stop();
  }

private:
  RunLoopMainQueue& queue_;
};

} // namespace

int watch(bool serve, std::optional<uint16_t> port) {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    HeadlessSession session;
    auto sink = std::make_shared<JsonLinesSink>(session.queue);
    std::shared_ptr<StreamOutputs> outputs;
    EventBus::Subscription streamFeed;
    if (serve) {
      StreamOutputs::Parts parts;
      parts.openSetList = SetListRecorder::usersSetList();
      parts.serverFactory = makeStreamServerFactory();
      parts.overlayFolder = Resources::folder(Resources::currentExecutable()) / "Overlay";
      parts.settingsFolder = session.store->path().parent_path();
      outputs = std::make_shared<StreamOutputs>(session.queue, std::move(parts));
      StreamSettings settings = session.store->config().stream;
      settings.serverEnabled = false; // started below on the port asked for
      outputs->apply(settings);
      outputs->startServer(port ? *port : static_cast<uint16_t>(session.store->config().stream.serverPort));
      std::cerr << "Tunewright: overlay at http://127.0.0.1:" << *outputs->serverPort() << "/overlay" << std::endl;
      streamFeed = StreamOutputs::listenTo(session.controller->events(), outputs);
    }
    // After the outputs: a line read at once finds them up to date.
    EventBus::Subscription printing = sendToPage(session.controller->events(), sink);
    // SIGINT and SIGTERM stop the run loop.
    StopSignals signals([&queue = session.queue] { queue.stop(); });
    session.controller->startNowPlayingWatcher();
    session.queue.run();
    session.controller->stopNowPlayingWatcher();
    // The cancelled tasks end in work already posted; let them, then stop for good.
    session.queue.post([&queue = session.queue] { queue.stop(); });
    session.queue.run();
    return 0;
  } catch (...) {
    printError(describe(std::current_exception()));
    return failed;
  }
}

} // namespace tunewright::cli
