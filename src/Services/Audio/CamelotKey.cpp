/*
 * Normalises musical key names to Camelot codes. A value already in that notation is only tidied;
 * otherwise the text is reduced to a tonic and a mode, which together form the lookup name for a
 * fixed table. Whenever a step fails, the trimmed input is returned, so callers never lose what
 * the source said.
 */
#include "Services/Audio/CamelotKey.h"

#include "Models/Text.h"

#include <re2/re2.h>

#include <map>
#include <sstream>
#include <vector>

namespace tunewright::CamelotKey {
namespace {

// Accepts 1 to 12 followed by A or B in either case; "0A" and "13A" do not match.
const RE2& camelotPattern() {
  static const RE2 pattern("(?i)^(?:[1-9]|1[0-2])[ab]$");
  return pattern;
}

// Sharp and flat spellings of a key share a code, as "G# minor" and "Ab minor" do. Names must
// match exactly, including case.
const std::map<std::string, std::string, std::less<>>& keyTable() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"G# minor", "1A"},  {"Ab minor", "1A"}, {"B major", "1B"},   {"Cb major", "1B"},  {"D# minor", "2A"},
      {"Eb minor", "2A"},  {"F# major", "2B"}, {"Gb major", "2B"},  {"A# minor", "3A"},  {"Bb minor", "3A"},
      {"C# major", "3B"},  {"Db major", "3B"}, {"F minor", "4A"},   {"G# major", "4B"},  {"Ab major", "4B"},
      {"C minor", "5A"},   {"D# major", "5B"}, {"Eb major", "5B"},  {"G minor", "6A"},   {"A# major", "6B"},
      {"Bb major", "6B"},  {"D minor", "7A"},  {"F major", "7B"},   {"A minor", "8A"},   {"C major", "8B"},
      {"E minor", "9A"},   {"G major", "9B"},  {"B minor", "10A"},  {"D major", "10B"},  {"F# minor", "11A"},
      {"Gb minor", "11A"}, {"A major", "11B"}, {"C# minor", "12A"}, {"Db minor", "12A"}, {"E major", "12B"},
  };
  return table;
}

std::vector<std::string> piecesSplitAtSpaces(const std::string& s) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : s) {
    if (c == ' ') {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::string modeOf(const std::string& lower) {
  using text::contains, text::endsWith;
  if (contains(lower, "minor") || contains(lower, " min") || endsWith(lower, "min")) return "minor";
  if (contains(lower, "major") || contains(lower, " maj") || endsWith(lower, "maj")) return "major";
  return "";
}

} // namespace

std::string toCamelot(std::string_view key) {
  const std::string t = text::trimmed(key);
  if (t.empty()) return "";

  const std::string compact = text::replacingAll(t, " ", "");
  // Tested without spaces, so "8 a" becomes "8A".
  if (RE2::FullMatch(compact, camelotPattern())) return text::uppercased(compact);

  std::string s = t;
  s = text::replacingAll(s, "\u266F", "#");
  s = text::replacingAll(s, "\u266D", "b");
  s = text::replacingAll(s, "\u2013", " ");
  s = text::replacingAll(s, "-", " ");
  s = text::trimmed(s);

  std::string mode = modeOf(text::lowercased(s));

  std::vector<std::string> pieces = piecesSplitAtSpaces(s);
  // Input made only of dashes has nothing left after the replacements.
  if (pieces.empty()) return t;
  std::string first = pieces.front();

  // Without a mode word the last letter decides, and its case matters: "Am" gives "A minor" and
  // 8A, "AM" gives "A major" and 8B. "Bb" ends in neither and is returned as it is.
  if (mode.empty()) {
    if (first.size() < 2) return t;
    const char last = first.back();
    first.pop_back();
    if (last == 'm')
      mode = "minor";
    else if (last == 'M')
      mode = "major";
    else
      return t;
  }

  // Only the first letter is raised, so the flat sign stays lower case: "bb minor" becomes "Bb
  // minor" and 3A.
  const std::string name = text::uppercased(first.substr(0, 1)) + first.substr(1) + " " + mode;
  auto found = keyTable().find(name);
  return found == keyTable().end() ? t : found->second;
}

} // namespace tunewright::CamelotKey
