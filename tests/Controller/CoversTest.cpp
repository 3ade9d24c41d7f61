// The cover of the track on air: looked for off the main thread, then told to
// the page, the notification and the stream's outputs, for that track only.
#include "ControllerFixture.h"
#include "support/MixxxLibrary.h"

#include <gmock/gmock.h>

namespace tunewright::testing {
namespace {

using ::testing::StartsWith;

// Eight signature bytes and the seven of "picture" make 15, so their base64 is 20 characters with
// no padding; the data URL below spells them out. The explicit length counts the signature's
// bytes.
const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "picture";
const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF";

class CoversTest : public ControllerTest {
protected:
  // Runs before any controller exists: makeController copies `covers` into the controller's parts,
  // so a finder set later would not reach it.
  CoversTest() {
    CoverFinderOptions options;
    options.cacheFolder = folder / "cache";
    covers = std::make_shared<const CoverFinder>(options);
    change([](AppConfig& c) {
      c.autoSuggestTracks = false;
      c.notifications = {true, false};
    });
  }
  // `count` is the total since the test began, because the sink is never cleared. EXPECT is used
  // since ASSERT cannot stand in a function that returns a value; without an event the result is a
  // JSON null.
  json::Value coverEvent(size_t count) {
    EXPECT_TRUE(waitFor(AppEvents::coverChanged, count));
    return sink->last(AppEvents::coverChanged);
  }
};

TEST_F(CoversTest, ThePlayersArtGoesToThePageAndTheNotification) {
  writeFile(folder / "art" / "cover art.png", png);
  desktop->playing = track("Strobe", "deadmau5");
  // The file's name holds a space and the address has it as %20, so the art is found only if the
  // address is decoded first.
  desktop->playing->artAddress = "file://" + (folder / "art" / "cover%20art.png").string();
  startWatching();

  const json::Value event = coverEvent(1);
  EXPECT_EQ(event["cover"], "/cover?v=" + CoverBytes::version(png));
  EXPECT_EQ(controller->coverDataUrl(), "data:image/png;base64,iVBORw0KGgpwaWN0dXJl");
  const auto shown = notifier->shown();
  ASSERT_EQ(shown.size(), 2u) << "told at once, then again with its cover";
  EXPECT_EQ(shown[0].image, std::filesystem::path());
  EXPECT_EQ(shown[1].summary, shown[0].summary);
  // The notification gets a file in the cache folder, not the player's own file, with the same
  // bytes.
  EXPECT_EQ(shown[1].image.parent_path(), folder / "cache");
  EXPECT_EQ(readFile(shown[1].image), png);

  // The next track has none: it is told once, and the page gets no cover.
  desktop->playing = track("Ghosts n Stuff", "deadmau5");
  nextPoll();
  ASSERT_TRUE(queue.runUntil([&] { return notifier->shown().size() == 3u; }));
  // Draining the queue gives a late cover event or a fourth notification the chance to show up
  // before the counts are checked.
  queue.runUntilIdle();
  EXPECT_EQ(controller->coverDataUrl(), std::nullopt);
  EXPECT_EQ(sink->count(AppEvents::coverChanged), 1u);
  EXPECT_EQ(notifier->shown().size(), 3u);
}

TEST_F(CoversTest, TheLibrarysFileTellsWhereToLook) {
  mixxxLibrary = folder / "home/.mixxx/mixxxdb.sqlite";
  createMixxxLibrary(mixxxLibrary);
  writeFile(folder / "music" / "Strobe.flac", "audio");
  // The player gives no art address here. The way to the picture is the library row, matched by
  // artist and title, then its file's folder, where the picture's name has a capital F and JPG.
  writeFile(folder / "music" / "Folder.JPG", jpeg);
  MixxxTrackRow row;
  row.artist = "deadmau5";
  row.title = "Strobe";
  row.location = (folder / "music" / "Strobe.flac").string();
  addMixxxTracks(mixxxLibrary, {row});
  desktop->playing = track("Strobe", "deadmau5", "Mixxx current-track metadata", "Mixxx");
  startWatching();

  EXPECT_EQ(coverEvent(1)["cover"], "/cover?v=" + CoverBytes::version(jpeg));
  EXPECT_THAT(controller->coverDataUrl().value_or(""), StartsWith("data:image/jpeg;base64,"));
}

TEST_F(CoversTest, TheCoverGoesWithItsTrack) {
  writeFile(folder / "art.png", png);
  desktop->playing = track("Strobe", "deadmau5");
  desktop->playing->artAddress = "file://" + (folder / "art.png").string();
  startWatching();
  desktop->playing.reset();
  // One poll without a track does not end it; the second one does.
  nextPoll();
  nextPoll();
  ASSERT_TRUE(waitFor(AppEvents::trackStopped));
  queue.runUntilIdle();
  EXPECT_EQ(controller->coverDataUrl(), std::nullopt);
}

} // namespace
} // namespace tunewright::testing
