/*
 * Joins title and artist around a zero byte, so "ab" with "c" and "a" with "bc" yield different
 * fingerprints.
 */
#include "Services/NowPlaying/RekordboxDeck.h"

#include "Models/Text.h"

namespace tunewright {

std::string RekordboxDeck::fingerprint() const {
  std::string fingerprint = text::lowercased(title);
  fingerprint += '\0';
  fingerprint += text::lowercased(artist);
  return fingerprint;
}

} // namespace tunewright
