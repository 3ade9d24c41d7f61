#pragma once

#include "Platform/StreamServer.h"
#include "Services/Stream/StreamFeed.h"
#include "Services/Stream/StreamRoutes.h"

#include <functional>
#include <memory>
#include <utility>

namespace tunewright {

/// Starts the platform's server over `feed` and the routes of StreamRoutes;
/// throws TunewrightError with a message for the user (a port in use says so).
using StreamServerFactory =
    std::function<std::unique_ptr<StreamServer>(std::shared_ptr<StreamFeed> feed, const StreamServerOptions& options)>;

/// The routes over the feed, and the feed's frames for the open streams.
class FeedSite final : public StreamSite {
public:
  FeedSite(uint16_t port, std::shared_ptr<StreamFeed> feed, const std::filesystem::path& overlayFolder)
      : routes_(port, feed, overlayFolder), feed_(std::move(feed)) {}

  StreamResponse handle(const StreamRequest& request) const override { return routes_.handle(request); }
  bool isOverlayStream(const StreamRequest& request) const override { return StreamRoutes::isOverlayStream(request); }
  int addListener(Listener listener) override { return feed_->addListener(std::move(listener)); }
  void removeListener(int id) override { feed_->removeListener(id); }

private:
  StreamRoutes routes_;
  std::shared_ptr<StreamFeed> feed_;
};

/// The site of a server over `feed`, for whichever port it is bound to.
inline StreamSiteForPort feedSite(std::shared_ptr<StreamFeed> feed, std::filesystem::path overlayFolder) {
  return [feed = std::move(feed), folder = std::move(overlayFolder)](uint16_t port) -> std::shared_ptr<StreamSite> {
    return std::make_shared<FeedSite>(port, feed, folder);
  };
}

/// `platform`'s server (this build's when not given) over a feed; empty
/// when the platform has none. Inline, so that it is linked beside the
/// platform's library, which the core does not depend on.
inline StreamServerFactory makeStreamServerFactory(SiteServerFactory platform = makeSiteServerFactory()) {
  if (!platform) return {};
  return [platform = std::move(platform)](std::shared_ptr<StreamFeed> feed, const StreamServerOptions& options) {
    return platform(feedSite(std::move(feed), options.overlayFolder), options);
  };
}

} // namespace tunewright
