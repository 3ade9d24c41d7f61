/*
 * Turns the loose title, artist and address a player reports into a title and, where possible, an
 * artist. The title falls back to the address's file name, and only when the artist is empty does
 * it lose an audio extension and get split at a dash. The extension goes first, so that it cannot
 * end up in the split-off song title.
 */
#include "Services/NowPlaying/PlayerTitles.h"

#include "Models/Text.h"

#include <algorithm>
#include <array>

namespace tunewright::PlayerTitles {

TitleAndArtist tidy(std::string_view title, std::string_view artist, std::string_view address) {
  TitleAndArtist named{text::trimmed(title), text::trimmed(artist)};
  if (named.title.empty()) named.title = fileNameOfAddress(address);
  // A given artist ends the work here, so a dash or an extension in the title is then kept.
  if (!named.artist.empty()) return named;
  named.title = withoutAudioExtension(named.title);
  if (auto pair = splitArtistTitle(named.title)) {
    named.artist = std::move(pair->first);
    named.title = std::move(pair->second);
  }
  return named;
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text; a malformed escape such as the one in "100%" is copied
    // unchanged. "%20" gives 2 * 16 + 0 = 32, a space.
    const int high = s[i] == '%' && i + 2 < s.size() ? hexDigit(s[i + 1]) : -1;
    const int low = high >= 0 ? hexDigit(s[i + 2]) : -1;
    if (low < 0) {
      out += s[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

std::string fileNameOfAddress(std::string_view address) {
  std::string_view rest = address;
  // Cut first, so that a slash inside a query is not taken for a path separator.
  if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  // Without a scheme and host ("https://host") there is no path to name a file.
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest = rest.substr(scheme + 3);
    const auto path = rest.find('/');
    rest = path == std::string_view::npos ? std::string_view() : rest.substr(path);
  }
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (auto slash = rest.rfind('/'); slash != std::string_view::npos) rest = rest.substr(slash + 1);
  // Decoding follows the split into segments, so an escaped slash (%2F) stays part of the name.
  const std::string name = text::replacingInvalidUtf8(percentDecoded(rest));
  const auto dot = name.rfind('.');
  const std::string_view extension =
      dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
  // "No. 5" stays whole because the space after the dot is neither letter nor digit.
  if (!extension.empty() && extension.size() <= 5 && std::all_of(extension.begin(), extension.end(), isAsciiAlnum)) {
    std::string stem = text::trimmed(std::string_view(name).substr(0, dot));
    if (!stem.empty()) return stem;
  }
  return text::trimmed(name);
}

std::string withoutAudioExtension(std::string_view title) {
  static constexpr std::array<std::string_view, 16> extensions = {".mp3",  ".flac", ".wav", ".wave", ".ogg",  ".oga",
                                                                  ".opus", ".m4a",  ".aac", ".aif",  ".aiff", ".alac",
                                                                  ".wma",  ".ape",  ".wv",  ".mka"};
  const std::string lowered = text::lowercased(title);
  for (auto extension : extensions) {
    // Only the comparison uses the lowered copy; the cut is made in the original, so "Song.MP3"
    // gives "Song" with its case kept. A title that is just ".mp3" is left alone.
    if (lowered.size() > extension.size() && text::endsWith(lowered, extension)) {
      std::string rest = text::trimmed(title.substr(0, title.size() - extension.size()));
      if (!rest.empty()) return rest;
    }
  }
  return text::trimmed(title);
}

std::optional<std::pair<std::string, std::string>> splitArtistTitle(std::string_view text) {
  static constexpr std::array<std::string_view, 3> dashes = {" - ", " \u2013 ", " \u2014 "};
  size_t at = std::string_view::npos;
  size_t width = 0;
  for (auto dash : dashes) {
    size_t found = text.find(dash);
    // npos is the largest value, so a missing dash never wins. In "Artist – Song - Live" the long
    // dash at 6 beats the hyphen and the title is "Song - Live".
    if (found < at) {
      at = found;
      width = dash.size();
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  std::string artist = text::trimmed(text.substr(0, at));
  std::string title = text::trimmed(text.substr(at + width));
  if (artist.empty() || title.empty()) return std::nullopt;
  return std::pair{std::move(artist), std::move(title)};
}

} // namespace tunewright::PlayerTitles
