#pragma once

#include "Models/Json.h"
#include "Services/SetList/SetListStore.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The set list written out for people and for other programs.
namespace tunewright::SetListFormat {

enum class Kind { text, csv, m3u, json, html };

/// "text", "csv", "m3u", "json" or "html"; none for anything else.
std::optional<Kind> parseKind(std::string_view name);

/// One block per night: a heading with the date, then "22:03  Artist - Title
/// (128 BPM, 8A, Mixxx)" lines. Control characters become U+FFFD, so a title
/// cannot drive the terminal.
std::string text(const std::vector<Night>& nights);
/// A header row, then one row per track (RFC 4180 quoting); a cell that a
/// spreadsheet would run as a formula (=, +, -, @ first) gets a leading '.
std::string csv(const std::vector<Night>& nights);
/// #EXTM3U with one #EXTINF line per track (there are no file locations).
std::string m3u(const std::vector<Night>& nights);
/// {"nights": [{"date", "started", "tracks": [{title, artist, album, genre, bpm,
/// key, source, detection, started, ended}]}]}, times in UTC ISO 8601.
json::Value toJson(const std::vector<Night>& nights);

std::string write(Kind kind, const std::vector<Night>& nights);

/// Control characters (C0, DEL, C1) replaced by U+FFFD; invalid UTF-8 too.
std::string printable(std::string_view s);

} // namespace tunewright::SetListFormat
