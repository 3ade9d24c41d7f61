/*
 * Builds a shareable HTML page from nights of played tracks. For each night page() first turns the
 * plays into spans with a definite start, end and wheel position; chart() and keyPath() both draw
 * from these, while list() reads the plays themselves. The styles are one constant whose class
 * names must match those the functions write. Names, keys and sources from tracks go through
 * escaped() before they enter the markup.
 */
#include "Services/SetList/SetListHtml.h"

#include "Models/Text.h"
#include "Services/Library/HarmonicFit.h"
#include "Services/SetList/SetListFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tunewright::SetListHtml {
namespace {

// The wheel's hues as the page draws them (1 turquoise, 4 yellow, 7 red, 10 violet).
constexpr const char* hues[12] = {"#27b9a1", "#27b958", "#40b927", "#89b927", "#b9a127", "#b35526",
                                  "#b92740", "#b92789", "#a127b9", "#5827b9", "#2740b9", "#298dbf"};
// Units of the chart's viewBox, not pixels. The tempo line keeps between 12 and 104 from the top
// and the bars between 118 and 142, so the two do not overlap.
constexpr double width = 800, height = 150, barsTop = 118, barsHeight = 24, lineTop = 12, lineBottom = 104;
// Longer than this between two tracks is a gap in the picture.
constexpr int64_t gapSeconds = 90;

// One play as the chart draws it. `play` points into the Night that spans() was given, so that
// night must outlive the spans.
struct Span {
  const Play* play;
  int64_t start, end;
  int wheel;       ///< 1..12, 0 without a key
  std::string key; ///< "8A", empty without a key
};

// Rounds to one decimal, which is fine enough for a drawing 800 units wide and keeps the markup
// short.
std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

std::vector<Span> spans(const Night& night) {
  std::vector<Span> out;
  for (size_t i = 0; i < night.plays.size(); ++i) {
    const Play& play = night.plays[i];
    int64_t end = play.ended.value_or(0);
    // Without an end later than the start, the play is taken to last until the next one begins, or
    // three minutes if it is the night's last.
    if (end <= play.started) end = i + 1 < night.plays.size() ? night.plays[i + 1].started : play.started + 3 * 60;
    const auto key = HarmonicFit::camelot(play.track.key);
    // At least one second long, even when the next play has the same start. A key that camelot()
    // cannot read gives wheel 0 and an empty text, as a missing one does.
    out.push_back({&play, play.started, std::max(end, play.started + 1), key ? key->number : 0,
                   key ? std::to_string(key->number) + key->letter : std::string()});
  }
  return out;
}

std::string name(const NowPlayingTrack& track) { return text::artistAndTitle(track.artist, track.title); }

std::string chart(const std::vector<Span>& list) {
  if (list.empty()) return {};
  const double first = double(list.front().start), last = double(list.back().end);
  // Maps a time to the chart's width. In a night of 3600 seconds, a moment 900 seconds in lies at
  // 900 / 3600 * 800 = 200. The lower bound of 1 rules out a division by zero.
  auto x = [&](int64_t at) { return (double(at) - first) / std::max(1.0, last - first) * width; };
  // The starting values are reversed so that the first known tempo replaces both.
  double low = 1e9, high = -1e9;
  for (const Span& span : list)
    if (span.play->track.bpm > 0)
      low = std::min(low, span.play->track.bpm), high = std::max(high, span.play->track.bpm);
  // Two BPM of room on either side keep the extremes off the edges. With tempos from 120 to 128
  // the scale runs from 118 to 130, and 124 lies at 104 - 6 / 12 * 92 = 58. With a single tempo of
  // 120 it runs from 118 to 122, which puts the line at mid-height.
  low -= 2, high += 2;
  auto y = [&](double bpm) { return lineBottom - (bpm - low) / std::max(1.0, high - low) * (lineBottom - lineTop); };

  std::string bars, lines, points;
  // Ends the polyline being gathered, if there is one, so that the next points begin a new one.
  auto closeLine = [&] {
    if (!points.empty()) lines += "<polyline class=\"tempo\" points=\"" + points + "\"/>";
    points.clear();
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const Span& span = list[i];
    const double bpm = span.play->track.bpm;
    // A long silence or a track without a tempo breaks the line, so it does not suggest a tempo
    // where none is known. This must happen before the track's own points are added.
    if ((i > 0 && span.start - list[i - 1].end > gapSeconds) || bpm <= 0) closeLine();
    if (bpm > 0)
      points += number(x(span.start)) + "," + number(y(bpm)) + " " + number(x(span.end)) + "," + number(y(bpm)) + " ";
    std::string tip = localClock(span.start) + " " + name(span.play->track);
    if (bpm > 0) tip += " \u00b7 " + text::knownBpmText(bpm) + " BPM";
    if (!span.key.empty()) tip += " \u00b7 " + span.key;
    // Bars are one unit narrower than their time so that neighbours stay apart, but at least one
    // unit wide so that a very short track still shows. `data-key` takes the key as spans()
    // rebuilt it from the parsed number and letter, not the track's own text.
    bars += "<rect x=\"" + number(x(span.start)) + "\" y=\"" + number(barsTop) + "\" width=\"" +
            number(std::max(1.0, x(span.end) - x(span.start) - 1)) + "\" height=\"" + number(barsHeight) +
            "\" fill=\"" + (span.wheel ? hues[span.wheel - 1] : "#c8ccd6") + "\" data-key=\"" + span.key +
            "\"><title>" + escaped(tip) + "</title></rect>";
  }
  // The last stretch has no later break to close it.
  closeLine();
  return "<svg class=\"chart\" viewBox=\"0 0 " + number(width) + " " + number(height) +
         "\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"The night's tempo and keys\">" + bars + lines +
         "</svg>";
}

// One entry for each step between neighbouring tracks, so three tracks give two entries and a
// single track gives no list at all.
std::string keyPath(const std::vector<Span>& list) {
  std::string out;
  for (size_t i = 1; i < list.size(); ++i) {
    const std::string& from = list[i - 1].key;
    const std::string& to = list[i].key;
    std::string kind = "unknown", said = "no key to compare";
    if (!from.empty() && !to.empty()) {
      // Both keys can be dereferenced because spans() leaves the text empty unless the key was
      // parsed, and otherwise writes it as number and letter, "8A", for camelot() to read again.
      const bool mixes =
          HarmonicFit::keyFit(*HarmonicFit::camelot(from), *HarmonicFit::camelot(to)) != HarmonicFit::KeyFit::none;
      kind = mixes ? "mix" : "clash";
      said = mixes ? "a mix" : "a clash";
    }
    out += "<li class=\"" + kind + "\" title=\"" + said + "\">" + escaped(from.empty() ? "?" : from) + " \u2192 " +
           escaped(to.empty() ? "?" : to) + "</li>";
  }
  return out.empty() ? out : "<ol class=\"path\" aria-label=\"Key path\">" + out + "</ol>";
}

std::string list(const Night& night) {
  std::string out = "<ol class=\"tracks\">";
  for (const Play& play : night.plays) {
    std::string facts;
    if (play.track.bpm > 0) facts += text::knownBpmText(play.track.bpm) + " BPM";
    if (!play.track.key.empty()) facts += (facts.empty() ? "" : " \u00b7 ") + play.track.key;
    if (!play.track.source.empty()) facts += (facts.empty() ? "" : " \u00b7 ") + play.track.source;
    out += "<li><span class=\"time\">" + localClock(play.started) + "</span><span class=\"name\">" +
           escaped(name(play.track)) + "</span><span class=\"facts\">" + escaped(facts) + "</span></li>";
  }
  return out + "</ol>";
}

// A raw string, so that backslashes such as the one in \2713 reach the browser as CSS escapes. The
// chart is stretched to the page's width, and non-scaling-stroke keeps the tempo line evenly thick
// all the same.
constexpr const char* style =
    R"(body{margin:0;padding:24px;background:#0d0e12;color:#f2f3f7;font:15px/1.45 system-ui,sans-serif}
h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:28px 0 8px;color:#9097a8}
.chart{display:block;width:100%;height:150px;background:#16181e;border-radius:8px}
.tempo{fill:none;stroke:#f2f3f7;stroke-width:2;vector-effect:non-scaling-stroke}
.path{display:flex;flex-wrap:wrap;gap:4px 14px;list-style:none;padding:0;margin:8px 0;color:#c3c8d4;font-size:13px}
.path .mix::after{content:" \2713";color:#4fdc8a}.path .clash::after{content:" \2717";color:#ff6b6b}
.path .unknown::after{content:" ?";color:#9097a8}
.tracks{list-style:none;padding:0;margin:8px 0}.tracks li{display:grid;grid-template-columns:4em 1fr auto;gap:10px;
padding:5px 0;border-bottom:1px solid #2a2e38}.time{color:#9097a8}.facts{color:#c3c8d4}
@media (prefers-color-scheme:light){body{background:#eef0f4;color:#12141a}.chart{background:#fff}.tempo{stroke:#12141a}
.tracks li{border-color:#d8dbe3}.facts,.path{color:#3d4350}})";

} // namespace

std::string escaped(std::string_view s) {
  // Controls are replaced first, then each character is looked at once, so the & of an entity just
  // written is not escaped again.
  const std::string clean = SetListFormat::printable(s);
  std::string out;
  out.reserve(clean.size());
  for (char c : clean) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string page(const std::vector<Night>& nights) {
  // The title takes the date of the last night in the list.
  const std::string heading = nights.empty() ? std::string("Set list") : "Set list " + localDate(nights.back().started);
  std::string out = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                    "'unsafe-inline'\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                    "<meta name=\"color-scheme\" content=\"dark light\">\n<title>" +
                    escaped(heading) + "</title>\n<style>" + style + "</style>\n</head>\n<body>\n<h1>" +
                    escaped(heading) + "</h1>\n";
  if (nights.empty()) out += "<p>No tracks yet.</p>\n";
  for (const Night& night : nights) {
    const auto all = spans(night);
    out += "<h2>" + localDate(night.started) + ", from " + localClock(night.started) + "</h2>\n" + chart(all) + "\n" +
           keyPath(all) + "\n" + list(night) + "\n";
  }
  return out + "</body>\n</html>\n";
}

} // namespace tunewright::SetListHtml
