#pragma once
// A DJ's collection as a real one has its tags: long paths, mix names, every
// key and tempo. Shared by the benchmarks that read or search a Mixxx library.
#include "support/MixxxLibrary.h"
#include "support/TempDir.h"

#include <map>
#include <random>
#include <string>
#include <vector>

namespace tunewright::bench {

inline std::string artistOf(int i) { return "Artist Name " + std::to_string(i % 7'000); }
inline std::string titleOf(int i) {
  return "Track Title Number " + std::to_string(i) + (i % 3 ? " (Original Mix)" : " (Someone Remix)");
}

inline std::vector<testing::MixxxTrackRow> collection(int count) {
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> key(0, 24), rating(0, 5), played(0, 40);
  std::uniform_real_distribution<double> tempo(80, 175);
  static const char* const genres[] = {"Progressive House", "Techno", "Deep House", "Drum & Bass", "Trance"};
  std::vector<testing::MixxxTrackRow> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    testing::MixxxTrackRow row;
    row.artist = artistOf(i);
    row.title = titleOf(i);
    row.bpm = i % 50 ? tempo(random) : 0;
    row.keyId = key(random);
    row.rating = rating(random);
    row.genre = genres[i % 5];
    row.location = "/home/dj/Music/" + row.artist + "/Album " + std::to_string(i % 900) + "/" + std::to_string(i) +
                   " - " + row.title + ".flac";
    row.timesPlayed = played(random);
    rows.push_back(std::move(row));
  }
  return rows;
}

/// The "Artist - Title" Mixxx shows for the collection's track `i`.
inline std::string display(int i) { return artistOf(i) + " - " + titleOf(i); }

/// A home folder with a Mixxx library of `count` tracks (.mixxx/mixxxdb.sqlite),
/// 300 of them in the history; made once per size and run.
inline const testing::TempDir& homeWithLibrary(int count) {
  static std::map<int, testing::TempDir> homes;
  auto [at, made] = homes.try_emplace(count);
  if (made) {
    const auto path = at->second / ".mixxx/mixxxdb.sqlite";
    testing::createMixxxLibrary(path);
    const auto ids = testing::addMixxxTracks(path, collection(count));
    for (int i = 0; i < 300; ++i)
      testing::logMixxxTrack(path, ids[static_cast<size_t>(i) * (ids.size() / 300)], "2026-12-18 21:00:00");
  }
  return at->second;
}

} // namespace tunewright::bench
