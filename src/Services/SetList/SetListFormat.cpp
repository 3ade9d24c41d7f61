/*
 * Writes nights of played tracks as plain text, CSV, M3U, JSON or HTML. parseKind() turns a name
 * into a Kind and write() sends the nights to the writer for it; HTML is handed on to SetListHtml,
 * which in turn uses printable() from here. The functions share no state and return the whole
 * document as a string. Track texts come from outside, so the text, CSV and M3U writers pass them
 * through withoutControls(), directly or by way of printable() or csvCell().
 */
#include "Services/SetList/SetListFormat.h"

#include "Models/Text.h"
#include "Services/SetList/SetListHtml.h"

#include <cmath>

namespace tunewright::SetListFormat {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

std::string title(const NowPlayingTrack& t) { return text::artistAndTitle(t.artist, t.title); }

/// Control characters (C0 but tab and line breaks, which quoting keeps, DEL, C1) as U+FFFD.
std::string withoutControls(std::string_view s) {
  // Repairing the UTF-8 first lets the loop below rely on a 0xC2 byte being the start of a
  // two-byte character.
  const std::string valid = text::replacingInvalidUtf8(s);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) {
      // In UTF-8 the C1 controls are 0xC2 followed by 0x80 to 0x9F. U+0085, bytes C2 85, becomes
      // one U+FFFD, and the extra step over 85 keeps a stray byte out of the result. U+00A0, bytes
      // C2 A0, is no control and passes.
      out += replacement;
    } else if (c == 0xc2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9f) {
      out += replacement; // C1 controls, U+0080 to U+009F
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string csvCell(std::string value) {
  value = withoutControls(value);
  // The apostrophe has to go in before the quoting, which would put a quote mark first and hide
  // the sign from this test. The cell =A "B" becomes '=A "B" here and leaves as "'=A ""B""".
  if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@'))
    value.insert(value.begin(), '\'');
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  return "\"" + text::replacingAll(value, "\"", "\"\"") + "\"";
}

std::string timeText(int64_t unixSeconds) {
  return utcTimestamp(WallClock::from_time_t(static_cast<std::time_t>(unixSeconds)));
}

} // namespace

std::optional<Kind> parseKind(std::string_view name) {
  if (name == "text") return Kind::text;
  if (name == "csv") return Kind::csv;
  if (name == "m3u") return Kind::m3u;
  if (name == "json") return Kind::json;
  if (name == "html") return Kind::html;
  return std::nullopt;
}

std::string printable(std::string_view s) {
  std::string out = withoutControls(s);
  // withoutControls() lets tabs and line breaks through for the sake of CSV cells; here they go
  // too, so the result stays on one line.
  for (const char line : {'\t', '\r', '\n'})
    out = text::replacingAll(out, std::string(1, line), std::string(replacement));
  return out;
}

std::string text(const std::vector<Night>& nights) {
  std::string out;
  for (const Night& night : nights) {
    // A blank line parts two nights; none comes before the first.
    if (!out.empty()) out += "\n";
    out += "Set list " + localDate(night.started) + " (from " + localClock(night.started) + ")\n";
    for (const Play& play : night.plays) {
      std::string facts;
      // Joins the facts that are there and skips empty ones, so no stray comma appears: 128 BPM,
      // no key and source Mixxx give "128 BPM, Mixxx".
      auto add = [&](const std::string& fact) {
        if (fact.empty()) return;
        if (!facts.empty()) facts += ", ";
        facts += fact;
      };
      const std::string bpm = text::knownBpmText(play.track.bpm);
      // An unknown tempo stays empty rather than becoming a bare " BPM", which add() would not
      // skip.
      add(bpm.empty() ? bpm : bpm + " BPM");
      add(play.track.key);
      add(play.track.source);
      out += localClock(play.started) + "  " + printable(title(play.track));
      if (!facts.empty()) out += "  (" + printable(facts) + ")";
      out += "\n";
    }
  }
  return out;
}

std::string csv(const std::vector<Night>& nights) {
  std::string out = "date,start,artist,title,album,genre,bpm,key,source\r\n";
  for (const Night& night : nights) {
    for (const Play& play : night.plays) {
      const NowPlayingTrack& t = play.track;
      // The first column is the date the night began, the second the play's own date and time. A
      // track played at 00:30 in a night begun at 22:00 thus keeps the evening's date in the first
      // and has the next day's in the second.
      out += csvCell(localDate(night.started)) + "," +
             csvCell(localDate(play.started) + " " + localClock(play.started)) + "," + csvCell(t.artist) + "," +
             csvCell(t.title) + "," + csvCell(t.album) + "," + csvCell(t.genre) + "," +
             csvCell(text::knownBpmText(t.bpm)) + "," + csvCell(t.key) + "," + csvCell(t.source) + "\r\n";
    }
  }
  return out;
}

std::string m3u(const std::vector<Night>& nights) {
  std::string out = "#EXTM3U\n";
  for (const Night& night : nights) {
    out += "#PLAYLIST:Set list " + localDate(night.started) + "\n";
    for (const Play& play : night.plays) {
      // A track from 1000 to 1240 gets 240 seconds; one without an end gets -1, the usual M3U mark
      // for an unknown length.
      const int64_t seconds = play.ended ? *play.ended - play.started : -1;
      // A line break in a title would start a line of its own: one line per entry.
      out += "#EXTINF:" + std::to_string(seconds) + "," + printable(title(play.track)) + "\n";
    }
  }
  return out;
}

json::Value toJson(const std::vector<Night>& nights) {
  json::Value list = json::Value::array();
  for (const Night& night : nights) {
    json::Value tracks = json::Value::array();
    for (const Play& play : night.plays) {
      const NowPlayingTrack& t = play.track;
      tracks.push_back({{"title", t.title},
                        {"artist", t.artist},
                        {"album", t.album},
                        {"genre", t.genre},
                        {"bpm", std::isfinite(t.bpm) ? t.bpm : 0.0},
                        {"key", t.key},
                        {"source", t.source},
                        {"detection", t.detection},
                        {"started", timeText(play.started)},
                        {"ended", play.ended ? json::Value(timeText(*play.ended)) : json::Value(nullptr)}});
    }
    list.push_back({{"date", localDate(night.started)}, {"started", timeText(night.started)}, {"tracks", tracks}});
  }
  return {{"nights", list}};
}

std::string write(Kind kind, const std::vector<Night>& nights) {
  switch (kind) {
  case Kind::text:
    return text(nights);
  case Kind::csv:
    return csv(nights);
  case Kind::m3u:
    return m3u(nights);
  case Kind::json:
    return json::write(toJson(nights)) + "\n";
  case Kind::html:
    return SetListHtml::page(nights);
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so a
  // compiler can warn when a new Kind is left out.
  return {};
}

} // namespace tunewright::SetListFormat
