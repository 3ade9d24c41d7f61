#pragma once

#include <string>
#include <string_view>

/// Text helpers shared by every reader: all texts are UTF-8.
namespace tunewright::text {

/// Removes white space and line breaks (ASCII and Unicode) from both ends.
std::string trimmed(std::string_view s);

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
/// code points past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

/// Every byte that does not start a valid UTF-8 sequence becomes U+FFFD.
std::string replacingInvalidUtf8(std::string_view bytes);

/// A copy safe to print on a terminal: tabs and line breaks become blanks;
/// every other control character (C0, DEL, C1) and every invalid byte
/// becomes U+FFFD, so outside text cannot send escape sequences.
std::string printable(std::string_view s);

/// Lower-cases every code point by its simple Unicode mapping; invalid bytes
/// are kept as they are.
std::string lowercased(std::string_view s);

/// Upper-cases every code point by its simple Unicode mapping.
std::string uppercased(std::string_view s);

/// Latin letters with diacritics (U+00C0 to U+017F) as their plain letters
/// ("é" to "e", "ß" to "ss", "Ø" to "O"); combining marks dropped. Everything
/// else is kept as it is.
std::string withoutAccents(std::string_view s);

/// A tempo as a DJ reads it: a whole number when within 0.05 of one
/// ("124" for 123.96), else one decimal ("127.5"); "0" for anything not finite.
std::string bpmText(double bpm);

/// The same, empty when the tempo is unknown (not above zero or not finite).
std::string knownBpmText(double bpm);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view part);

/// A track as people read it: "Artist - Title", or whichever of the two is
/// not empty (both trimmed).
std::string artistAndTitle(std::string_view artist, std::string_view title);

/// Replaces every occurrence of `from` (non-empty) by `to`.
std::string replacingAll(std::string_view s, std::string_view from, std::string_view to);

} // namespace tunewright::text
