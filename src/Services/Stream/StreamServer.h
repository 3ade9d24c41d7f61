#pragma once

#include "Services/Stream/StreamFeed.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace tunewright {

struct StreamServerOptions {
  /// 0 picks a free port (tests).
  uint16_t port = 9455;
  std::chrono::milliseconds keepAlive{15'000};
  /// Requests answered at once, open event streams included; a request past
  /// this many is answered 503 and its connection closed.
  size_t maxConnections = 32;
  /// Event streams of the overlay beyond maxConnections, so that streams and
  /// requests of others never shut the overlay out.
  size_t overlayReserve = 4;
  /// Connections waiting for their request head; a new one past this many
  /// closes the one that has waited longest.
  size_t maxWaiting = 32;
  /// Time for a request head (and between requests on a kept connection).
  std::chrono::milliseconds headTimeout{10'000};
  /// An event stream whose client stays more than maxQueuedBytes behind for
  /// longer than stallTimeout is dropped (at its next frame), so a client
  /// that never reads cannot grow the server.
  size_t maxQueuedBytes = 1 << 20;
  std::chrono::milliseconds stallTimeout{2'000};
  /// Connections the system holds for the server before it accepts them.
  size_t listenBacklog = 128;
  /// Where overlay.html, overlay.js and overlay.css are.
  std::filesystem::path overlayFolder;
};

/// The local server, listening on 127.0.0.1 only while the object lives.
class StreamServer {
public:
  virtual ~StreamServer() = default;
  virtual uint16_t port() const = 0;
};

/// Starts a server over `feed`; throws TunewrightError with a message for the
/// user (a port in use says so).
using StreamServerFactory =
    std::function<std::unique_ptr<StreamServer>(std::shared_ptr<StreamFeed> feed, const StreamServerOptions& options)>;

/// This build's server (one definition per backend folder); empty without one.
StreamServerFactory makeStreamServerFactory();

} // namespace tunewright
