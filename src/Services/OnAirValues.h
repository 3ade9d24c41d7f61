#pragma once

#include "Models/Models.h"
#include "Services/Library/LibraryIndex.h"

#include <optional>
#include <string_view>

/// The tempo and key of the track on air, and how better ones are taken in:
/// from the DJ's library or from a recording of what plays.
namespace tunewright::onAirValues {

/// Whether the track still lacks a tempo (not above zero) or a key.
bool incomplete(const NowPlayingTrack& track);

/// Whether the setting `mode` (AppConfig::audioAnalysisModes) asks for the
/// track's tempo and key to be found: "auto" when one is missing, "always"
/// whenever, "off" never (so an unknown mode is never).
bool wanted(std::string_view mode, const NowPlayingTrack& track);

/// Takes a tempo and key that were found into `track`: with `replace` they
/// take the place of the source's, else they fill only what is missing. A
/// tempo not above zero or an empty key was not found and never blanks a
/// value. Returns whether anything changed.
bool take(NowPlayingTrack& track, double bpm, std::string_view key, bool replace);

/// The library's copy of the track, when it knows its tempo or its key: the
/// one at the track's file when the source named it (whatever its tags say),
/// else the one of its artist and title.
std::optional<LibraryTrack> inLibrary(const LibraryIndex& library, const NowPlayingTrack& track);

} // namespace tunewright::onAirValues
