/*
 * Turns a set list store into a query for tracks played since a moment; the returned function
 * shares ownership of the store.
 */
#include "Services/Library/SetListPlays.h"

namespace tunewright {

PlayedTracks playedOnSetList(std::shared_ptr<SetListStore> store) {
  // An empty std::function, which must be tested before it is called.
  if (!store) return {};
  return [store = std::move(store)](std::chrono::system_clock::time_point since) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since.time_since_epoch()).count();
    std::vector<NowPlayingTrack> tracks;
    for (Play& play : store->playedSince(seconds)) tracks.push_back(std::move(play.track));
    return tracks;
  };
}

} // namespace tunewright
