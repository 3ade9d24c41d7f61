// VirtualDJ's network-control answer: trackFromReply gives a track only for
// six parts with a title and an artist, with a finite BPM; anything else is
// noActiveSession.
#include "FuzzCheck.h"

#include "Models/Text.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/VirtualDJDetector.h"

#include <cmath>

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  NowPlayingTrack track;
  try {
    track = VirtualDJDetector::trackFromReply(fuzz::asText(data, size));
  } catch (const NowPlayingError& error) {
    FUZZ_REQUIRE(error.kind() == NowPlayingError::Kind::noActiveSession, "only noActiveSession");
    return 0;
  }
  FUZZ_REQUIRE(!track.title.empty() && !track.artist.empty(), "a title and an artist");
  for (const auto* part : {&track.title, &track.artist, &track.album, &track.genre, &track.key})
    FUZZ_REQUIRE(!text::contains(*part, "|||"), "no part holds the separator");
  FUZZ_REQUIRE(std::isfinite(track.bpm), "a finite BPM");
  FUZZ_REQUIRE(track.source == "VirtualDJ" && track.detection == "VirtualDJ master-deck metadata", "the labels");
  return 0;
}
