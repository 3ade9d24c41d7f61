// Writes a night of four tracks into the set list file named on the command
// line (a mix, a clash, a title with markup, a gap, a track without key), for
// the shared page's test in Chromium.
#include "Services/SetList/SetListStore.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: setlist_fixture FILE\n");
    return 2;
  }
  try {
    tunewright::SetListStore store(argv[1]);
    const int64_t night = 1'766'095'200; // 2025-12-18 22:00 UTC
    const struct {
      const char* title;
      double bpm;
      const char* key;
      int64_t from, to;
    } plays[] = {{"First", 124, "8A", 0, 360},
                 {"Second", 126, "9A", 360, 720},
                 {"<img src=x onerror=alert(1)>Third", 128, "3B", 720, 1080},
                 {"Fourth", 0, "", 2280, 2640}};
    for (const auto& play : plays) {
      tunewright::NowPlayingTrack track;
      track.title = play.title;
      track.artist = "DJ";
      track.bpm = play.bpm;
      track.key = play.key;
      track.source = "Mixxx";
      store.markEnded(store.record(track, night + play.from), night + play.to);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "setlist_fixture: %s\n", error.what());
    return 1;
  }
  return 0;
}
