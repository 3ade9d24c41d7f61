#include "Services/Library/TrackMatching.h"

#include "Models/Text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tunewright::TrackMatching {
namespace {

using Words = std::vector<std::string>;

bool isFeaturing(const std::string& word) { return word == "feat" || word == "ft" || word == "featuring"; }

// Version names that leave the recording what it is.
bool isSameRecording(const Words& words) {
  static constexpr std::array<std::string_view, 16> versions = {
      "original",   "original mix",       "original version", "extended",      "extended mix",   "extended version",
      "radio edit", "radio mix",          "radio version",    "album version", "single version", "remaster",
      "remastered", "remastered version", "remaster version", "clean"};
  std::string joined;
  for (const auto& word : words) {
    // "2011 Remaster", "Remastered 2009": the year does not change the recording.
    if (word.size() == 4 && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return std::find(versions.begin(), versions.end(), joined) != versions.end();
}

// Bytes of a UTF-8 text that separate words; apostrophes join ("don't" is "dont").
enum class Kind { word, separator, joiner };

Kind kindAt(std::string_view s, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
  const unsigned char b = byte(i);
  length = 1;
  if (b < 0x80) {
    if (b == '\'' || b == '`') return Kind::joiner;
    const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    return alnum ? Kind::word : Kind::separator;
  }
  if (b == 0xE2 && (byte(i + 1) == 0x80 || byte(i + 1) == 0x81) && byte(i + 2)) {
    // U+2000 to U+207F: spaces, dashes, quotes, bullets.
    length = 3;
    const unsigned char last = byte(i + 2);
    return byte(i + 1) == 0x80 && (last == 0x98 || last == 0x99) ? Kind::joiner : Kind::separator;
  }
  if (b == 0xC2 && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF) {
    length = 2; // no-break space, ¡ « » · ´ ¿ and the like
    return byte(i + 1) == 0xB4 ? Kind::joiner : Kind::separator;
  }
  if (b == 0xC3 && (byte(i + 1) == 0x97 || byte(i + 1) == 0xB7)) {
    length = 2; // × ÷
    return Kind::separator;
  }
  return Kind::word;
}

Words wordsOf(std::string_view s) {
  Words words;
  std::string word;
  auto finish = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (size_t i = 0; i < s.size();) {
    size_t length = 1;
    const Kind kind = kindAt(s, i, length);
    if (kind == Kind::word) {
      word.append(s.substr(i, length));
    } else if (kind == Kind::separator) {
      finish();
      if (s[i] == '&') words.emplace_back("and");
    }
    i += length;
  }
  finish();
  return words;
}

// Drops a featured-artist credit and whatever follows it in the same part.
void cutFeaturing(Words& words) {
  auto credit = std::find_if(words.begin() + (words.empty() ? 0 : 1), words.end(), isFeaturing);
  words.erase(credit, words.end());
}

// The words of a name: plain parts with their featured artists cut, bracketed
// parts kept unless they credit a featured artist or name the same recording,
// and a trailing " - Original Mix" style part set aside the same way.
std::string folded(std::string_view raw) {
  // Plain ASCII, the usual tag, needs no decoding.
  if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string lower(raw);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return lower;
  }
  return text::lowercased(text::withoutAccents(raw));
}

Words comparableWords(std::string_view raw) {
  const std::string s = folded(raw);
  std::string_view rest(s);
  Words words;
  auto addPlain = [&](std::string_view part) {
    Words plain = wordsOf(part);
    if (!words.empty() && !plain.empty() && isFeaturing(plain.front())) plain.clear();
    cutFeaturing(plain);
    words.insert(words.end(), plain.begin(), plain.end());
  };
  auto addBracketed = [&](std::string_view part) {
    Words inner = wordsOf(part);
    if (inner.empty() || isFeaturing(inner.front()) || isSameRecording(inner)) return;
    words.insert(words.end(), inner.begin(), inner.end());
  };
  // A dash suffix names a version only at the end of the name.
  const size_t dash = rest.rfind(" - ");
  if (dash != std::string_view::npos && dash > 0) {
    Words tail = wordsOf(rest.substr(dash + 3));
    if (!tail.empty() && (isSameRecording(tail) || isFeaturing(tail.front()))) rest = rest.substr(0, dash);
  }
  while (!rest.empty()) {
    const size_t open = rest.find_first_of("([");
    if (open == std::string_view::npos) {
      addPlain(rest);
      break;
    }
    addPlain(rest.substr(0, open));
    const char close = rest[open] == '(' ? ')' : ']';
    const size_t end = rest.find(close, open + 1);
    if (end == std::string_view::npos) {
      addBracketed(rest.substr(open + 1));
      break;
    }
    addBracketed(rest.substr(open + 1, end - open - 1));
    rest = rest.substr(end + 1);
  }
  return words;
}

std::string joined(const Words& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

} // namespace

std::string matchKey(std::string_view artist, std::string_view title) {
  const std::string t = joined(comparableWords(title));
  if (t.empty()) return {};
  return joined(comparableWords(artist)) + '\x1f' + t;
}

std::string titleKey(std::string_view title) { return matchKey({}, title); }

} // namespace tunewright::TrackMatching
