// The fingerprint index on disk: what is saved loads back and finds the same
// alignments; a damaged file is refused with a reason, never read past its end.
#include "Services/Fingerprint/FingerprintIndexFile.h"
#include "Models/TunewrightError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <random>

namespace tunewright::testing {
namespace {

// The fixed seed gives the same frames on every call and run. The tracks keep 100, 110 and 120
// frames, so a mix-up between them shows in the sizes too. The lengths of the first track's texts
// enter the byte offset in DamagedFilesAreRefusedWithTheirReason; change both together.
FingerprintIndex smallIndex() {
  std::mt19937 random(3);
  std::vector<IndexEntry> entries;
  for (int track = 0; track < 3; ++track) {
    IndexEntry entry;
    entry.track = {"/music/Track " + std::to_string(track) + ".flac",
                   "Artist \xc3\xa9",
                   "Title " + std::to_string(track),
                   1'700'000'000'000'000'000 + track,
                   4'000'000u + unsigned(track),
                   181.5};
    entry.kept.resize(100 + 10 * size_t(track));
    for (auto& frame : entry.kept) frame = random();
    entries.push_back(std::move(entry));
  }
  return FingerprintIndex(std::move(entries));
}

TEST(FingerprintIndexFile, SavedIndexLoadsBackWithItsTracksAndAlignments) {
  TempDir folder;
  // The folder "deep" does not exist yet, so save() has to create it.
  const auto path = folder.path() / "deep" / "fingerprints.bin";
  const FingerprintIndex index = smallIndex();
  FingerprintIndexFile::save(index, path);
  const FingerprintIndex loaded = FingerprintIndexFile::load(path);
  ASSERT_EQ(loaded.size(), index.size());
  for (size_t i = 0; i < index.size(); ++i) {
    EXPECT_EQ(loaded.track(i).path, index.track(i).path);
    EXPECT_EQ(loaded.track(i).artist, index.track(i).artist);
    EXPECT_EQ(loaded.track(i).modified, index.track(i).modified);
    EXPECT_EQ(loaded.track(i).size, index.track(i).size);
    EXPECT_EQ(loaded.track(i).seconds, index.track(i).seconds);
    EXPECT_TRUE(std::ranges::equal(loaded.kept(i), index.kept(i)));
  }
  // A recording of track 2 from kept frame 20 on: its frames between the kept
  // ones are other bits, as a real track's are.
  std::mt19937 random(11);
  std::vector<uint32_t> query;
  // Query frame 0 is kept frame 20, query frame keptEvery is kept frame 21, and so on. The highest
  // index used is 20 + 199 / keptEvery, which stays within track 2's 120 kept frames as long as
  // keptEvery is at least 2.
  for (size_t i = 0; i < 200; ++i)
    query.push_back(i % FingerprintIndex::keptEvery == 0 ? loaded.kept(2)[20 + i / FingerprintIndex::keptEvery]
                                                         : uint32_t(random()));
  const auto matches = loaded.search(query, 1.0);
  ASSERT_FALSE(matches.empty());
  EXPECT_EQ(matches[0].track, 2u);
  // Offsets count full frames, not kept ones, hence the factor.
  EXPECT_EQ(matches[0].offset, 20 * FingerprintIndex::keptEvery);
  // Exactly zero, although the frames in between are random: the error rate must come from the
  // kept frames alone.
  EXPECT_EQ(matches[0].bitErrorRate, 0.0);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST(FingerprintIndexFile, NoFileIsAnEmptyIndex) {
  TempDir folder;
  // A missing file is a normal start and gives no tracks, whereas a file of zero bytes is refused
  // in the next test.
  EXPECT_EQ(FingerprintIndexFile::load(folder.path() / "none.bin").size(), 0u);
}

TEST(FingerprintIndexFile, DamagedFilesAreRefusedWithTheirReason) {
  TempDir folder;
  FingerprintIndexFile::save(smallIndex(), folder.path() / "good.bin");
  const std::string good = readFile(folder.path() / "good.bin");
  std::string lyingCount = good, lyingFrames = good;
  lyingCount[8] = '\xff', lyingCount[9] = '\xff', lyingCount[10] = '\xff';
  // The first track's frame count sits after its texts and fixed fields.
  const size_t firstFrames = 8 + 4 + (4 + 19) + (4 + 9) + (4 + 7) + 8 + 8 + 8;
  // The offset comes to 83, where the count of 100 frames starts. With the low byte first, byte 86
  // is its highest, so the count becomes 0x7f000064, over two thousand million frames.
  lyingFrames[firstFrames + 3] = '\x7f';
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "not a fingerprint index"},
      {"another format", "SQLite format 3", "not a fingerprint index"},
      {"cut in the header", good.substr(0, 10), "cut short"},
      {"cut in the frames", good.substr(0, good.size() - 7), "cut short"},
      {"a count past the file", lyingCount, "cut short"},
      {"frames past the file", lyingFrames, "cut short"},
      {"bytes after the end", good + "x", "bytes after its end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      FingerprintIndexFile::parse(c.bytes);
      // Reached if parse() returns. An exception of another type, such as a failed allocation for
      // a lying count, passes the catch below and fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const TunewrightError& error) {
      EXPECT_NE(error.message().find(c.reason), std::string::npos) << error.message();
    }
  }
}

} // namespace
} // namespace tunewright::testing
