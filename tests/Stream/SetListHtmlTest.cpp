// The set list as a page to share: its chart, key path and list from a night,
// outside text escaped, and nothing in it that could load or run anything.
#include "Services/SetList/SetListHtml.h"

#include <gtest/gtest.h>

namespace tunewright::testing {
namespace {

Play play(const std::string& title, double bpm, const std::string& key, int64_t from, std::optional<int64_t> to) {
  Play p;
  p.started = 1'766'095'200 + from;
  if (to) p.ended = 1'766'095'200 + *to;
  p.track.title = title;
  p.track.artist = "DJ";
  p.track.bpm = bpm;
  p.track.key = key;
  p.track.source = "Mixxx";
  return p;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(SetListHtml, DrawsTheNightAndItsKeyPath) {
  Night night;
  night.started = 1'766'095'200;
  night.plays = {play("First", 124, "8A", 0, 360), play("Second", 126, "Bbm", 360, 720),
                 play("Third", 128.04, "3B", 720, 1080), play("Fourth", 0, "", 2280, std::nullopt)};
  const std::string page = SetListHtml::page({night});
  EXPECT_EQ(count(page, "<rect "), 4u);
  // Keys in Camelot notation whatever the source wrote; no key, no data.
  for (const char* key : {"data-key=\"8A\"", "data-key=\"3A\"", "data-key=\"3B\"", "data-key=\"\""})
    EXPECT_EQ(count(page, key), 1u) << key;
  // One tempo line for the first three; the gap and the missing tempo break it.
  EXPECT_EQ(count(page, "<polyline"), 1u);
  EXPECT_NE(page.find("<li class=\"clash\" title=\"a clash\">8A \u2192 3A</li>"), std::string::npos);
  EXPECT_NE(page.find("<li class=\"mix\" title=\"a mix\">3A \u2192 3B</li>"), std::string::npos);
  EXPECT_NE(page.find("<li class=\"unknown\" title=\"no key to compare\">3B \u2192 ?</li>"), std::string::npos);
  EXPECT_NE(page.find("128 BPM"), std::string::npos) << "a tempo as a DJ reads it";
  // No address of any kind: the page loads nothing.
  for (const char* address : {"src=", "href=", "url(", "@import", "http:", "https:", "//"})
    EXPECT_EQ(page.find(address), std::string::npos) << address;
}

TEST(SetListHtml, OutsideTextStaysTextAndNothingLoads) {
  Night night;
  night.started = 1'766'095'200;
  night.plays = {play("<img src=x onerror=alert(1)>\"'&\x1b[31m", 120, "8A\"><script>", 0, 300)};
  const std::string page = SetListHtml::page({night});
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find('\x1b'), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;"), std::string::npos);
  EXPECT_NE(page.find("default-src 'none'; style-src 'unsafe-inline'"), std::string::npos);
  EXPECT_NE(SetListHtml::page({}).find("No tracks yet."), std::string::npos);
}

} // namespace
} // namespace tunewright::testing
