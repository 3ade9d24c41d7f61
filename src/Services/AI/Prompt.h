#pragma once

#include "Models/Models.h"
#include "Platform/PlatformTexts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// What the model is told: the system text and the user prompt built from the
/// current track. The same texts go to both providers.
namespace tunewright::AIPrompt {

/// OpenAI's "instructions", Tinker's "system".
inline constexpr std::string_view systemText =
    "You are an expert DJ and music-metadata analyst. Always finish by calling the required result tool.";

/// The system message for OpenAI-compatible servers: some ignore tools, so
/// it also names the answer's fields for a reply written as JSON.
inline constexpr std::string_view compatibleSystemText =
    "You are an expert DJ and music-metadata analyst. Always finish by calling the required result tool. If you "
    "cannot call tools, reply with only one JSON object holding the tool's arguments: playbackDetected (boolean), "
    "playbackEvidence (string), currentTrack (object: song, artist, album, key, genre, other as strings, bpm as a "
    "number, energy and confidence as integers) and recommendations (array of objects: song, artist, album, key, "
    "genre, explanation as strings, bpm as a number, energy and compatibilityScore as integers).";

/// How long one text of the current track may be in the prompt, in bytes.
inline constexpr size_t fieldLimit = 300;
/// How long the list of library tracks may be, in bytes: the best that fit.
inline constexpr size_t libraryBudget = 24'000;

/// Outside text (a title, an artist, a note) as one line of data: line breaks
/// and control characters become blanks, runs of blanks one, both ends
/// trimmed, at most `limit` bytes of whole characters and "…" where it was
/// cut; invalid UTF-8 becomes U+FFFD. A title can then never start a line of
/// its own in the prompt.
std::string dataText(std::string_view value, size_t limit);

/// The user prompt. Track fields and `source` go in as data lines (dataText,
/// `fieldLimit`) inside a block between "BEGIN TRACK DATA" and "END TRACK
/// DATA" that the instructions call data only; bpm prints with two decimals,
/// the tolerance truncated toward zero. Pure and total: a non-finite number
/// never aborts (bpm prints "nan" or "inf", a NaN tolerance prints 0).
/// With `libraryChoices`, the DJ's own fitting tracks are listed in the block,
/// best first, as many as `libraryBudget` holds, and the model is asked to
/// choose from them. `texts` names the platform's media session in the
/// verification line and the playback evidence.
std::string userPrompt(const TrackMetadata& current, std::string_view source, double bpmTolerance,
                       int64_t recommendationCount, const std::vector<Recommendation>& libraryChoices = {},
                       const PlatformTexts& texts = {});

} // namespace tunewright::AIPrompt
