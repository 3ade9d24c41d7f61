#pragma once

#include <cstdint>
#include <string>

namespace tunewright {

/// One deck panel as read from rekordbox's window.
struct RekordboxDeck {
  std::string title;   ///< never empty
  std::string artist;  ///< never empty
  std::string bpm;     ///< as displayed; empty if none was recognised
  std::string key;     ///< the first other text on the artist's row, as displayed
  int64_t elapsed = 0; ///< the largest clock on the artist's row, in seconds
  double top = 0;      ///< y of the title line; smaller is higher on screen

  /// Identifies a track across reads: lower-cased title, U+0000, lower-cased artist.
  std::string fingerprint() const;

  bool operator==(const RekordboxDeck&) const = default;
};

} // namespace tunewright
