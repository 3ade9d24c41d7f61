#pragma once

#include "Platform/StreamServer.h"

#include <memory>

namespace tunewright::linux_desktop {

/// The local server on libsoup 3, on a thread and GLib main context of its
/// own, so a detection pass that holds the main thread never stalls a client.
/// Listens on 127.0.0.1 only. Every request goes through the site; event
/// streams hear each frame of the site (one shared copy) and a keep-alive
/// comment at the interval of the options. A connection has the head timeout
/// to send each request head; past the waiting bound the longest-waiting one
/// is closed for a newcomer. Requests past the limit are answered 503 and
/// closed, except the overlay's own stream while the reserve lasts. A stream
/// whose client hangs up leaves its place at once; one whose client is more
/// than the queue bound behind is dropped. Request heads are bounded by
/// libsoup (64 KiB); request bodies are never kept.
class SoupStreamServer final : public StreamServer {
public:
  /// Binds and starts serving; throws TunewrightError (a port in use says so).
  SoupStreamServer(StreamSiteForPort site, const StreamServerOptions& options);
  /// Closes every connection and joins the thread.
  ~SoupStreamServer() override;
  SoupStreamServer(const SoupStreamServer&) = delete;
  SoupStreamServer& operator=(const SoupStreamServer&) = delete;

  uint16_t port() const override;

  struct State;

private:
  std::unique_ptr<State> state_;
};

/// Makes SoupStreamServer objects.
SiteServerFactory soupStreamServerFactory();

} // namespace tunewright::linux_desktop
