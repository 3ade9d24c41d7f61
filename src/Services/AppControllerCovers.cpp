#include "Services/AppController.h"

#include "Services/Library/LibraryIndex.h"

namespace tunewright {

void AppController::lookUpCover(const NowPlayingTrack& track, const std::string& fingerprint) {
  if (coverTask_) coverTask_->cancel();
  coverTask_.reset();
  cover_.reset();
  if (!covers_) return;
  CancellationSource source;
  coverTask_ = source;
  spawn(queue_, showCover(weak_from_this(), track, fingerprint, source.token()));
}

Task<void> AppController::showCover(std::weak_ptr<AppController> weak, NowPlayingTrack track, std::string fingerprint,
                                    CancellationToken token) {
  std::optional<CoverImage> found;
  {
    auto self = weak.lock();
    if (!self) co_return;
    // The look-up owns what it reads: the controller may go meanwhile.
    auto look = [finder = self->covers_, library = self->library_, track](CancellationToken cancel) {
      CoverSources sources{track.artAddress, track.location};
      // Mixxx tells no file; its library does, for the track of that title and artist.
      if (sources.audioFile.empty() && library->present()) {
        if (auto index = library->index())
          if (auto known = index->find(track.artist, track.title)) sources.audioFile = known->location;
      }
      return finder->find(sources, cancel);
    };
    auto runner = self->jobRunner_;
    self.reset();
    try {
      found = co_await runner->run(std::move(look), token);
    } catch (...) {
      co_return; // cancelled: another track, or none, is on air
    }
  }
  auto self = weak.lock();
  if (!self || token.isCancelled()) co_return;
  {
    std::lock_guard guard(self->stateLock_);
    if (self->lastTrack_ != fingerprint) co_return;
  }
  // A track without one needs no word: every new track starts without a cover.
  if (!found) co_return;
  self->cover_ = std::make_shared<const CoverImage>(std::move(*found));
  self->events_.publish(CoverFound{self->cover_, fingerprint});
}

std::optional<std::string> AppController::coverDataUrl() {
  if (!cover_) return std::nullopt;
  return CoverBytes::dataUrl(*cover_);
}

} // namespace tunewright
