// The real local server over a feed driven from standard input, for the
// overlay's browser tests. Prints "port N" once it listens, then reads lines:
// "changed JSON" (a track-changed payload), "cover ADDRESS" (the cover a
// player's art address gives, found and cached as the program does), "stopped",
// "restart LIMIT" (a new server on the same port serving LIMIT requests, no
// reserve), "quit".
#include "Bridge/EventSink.h"
#include "Models/Json.h"
#include "Platform/Linux/SoupStreamServer.h"
#include "Platform/Resources.h"
#include "Services/Cover/CoverFinder.h"
#include "Services/Stream/StreamServer.h"

#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  using namespace tunewright;
  if (argc != 2) {
    std::cerr << "usage: stream_stand_in OVERLAY_FOLDER\n";
    return 2;
  }
  auto feed = std::make_shared<StreamFeed>();
  StreamServerOptions options;
  options.port = 0;
  options.keepAlive = std::chrono::milliseconds(500);
  options.overlayFolder = argv[1];
  auto server = std::make_unique<linux_desktop::SoupStreamServer>(feedSite(feed, options.overlayFolder), options);
  std::cout << "port " << server->port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("changed ", 0) == 0) {
      // The track goes on air as the program puts it: its record first (which forgets the cover), then the event.
      const json::Value payload = json::parse(line.substr(8));
      NowPlayingTrack track;
      track.title = payload.value("song", "");
      track.artist = payload.value("artist", "");
      feed->setTrack(onAir(track, WallClock::now()));
      feed->publish(AppEvents::trackChanged, line.substr(8));
    }
    if (line.rfind("cover ", 0) == 0) {
      auto found = CoverFinder(CoverFinderOptions{}).find({line.substr(6), {}});
      feed->setCover(found ? std::make_shared<const CoverImage>(std::move(*found)) : nullptr);
      const auto cover = feed->cover();
      feed->publish(AppEvents::coverChanged, json::write({{"cover", cover ? json::Value(StreamFeed::coverPath(*cover))
                                                                          : json::Value(nullptr)}}));
    }
    if (line == "stopped") feed->publish(AppEvents::trackStopped, std::nullopt);
    if (line.rfind("restart ", 0) == 0) {
      options.port = server->port();
      options.maxConnections = std::stoul(line.substr(8));
      options.overlayReserve = 0;
      server.reset();
      server = std::make_unique<linux_desktop::SoupStreamServer>(feedSite(feed, options.overlayFolder), options);
    }
    if (line == "quit") break;
    std::cout << "ok" << std::endl;
  }
  return 0;
}
