// ffmpeg's metadata text as the decoder reads tags from it.
#include "Services/Fingerprint/AudioDecoder.h"

#include <gtest/gtest.h>

namespace tunewright::testing {
namespace {

struct MetadataCase {
  const char* text;
  const char* key;
  const char* value;
};

// An empty value means the tag was not found. The cases require that keys match whole and in
// either case, so album_artist is not artist; that a backslash before a line end continues the
// value; and that a section such as [CHAPTER] ends the file's own tags.
TEST(FingerprintMetadata, ReadsEscapedValuesAndIgnoresComments) {
  const MetadataCase cases[] = {
      {";FFMETADATA1\ntitle=Strings of Life\nartist=Rhythim\n", "artist", "Rhythim"},
      {";FFMETADATA1\nTITLE=Loud\n", "title", "Loud"},
      {";FFMETADATA1\ntitle=A\\=B\\;C\\#D\\\\E\n", "title", "A=B;C#D\\E"},
      {";FFMETADATA1\ntitle=first\\\nsecond\n", "title", "first\nsecond"},
      {";FFMETADATA1\n#title=comment\n", "title", ""},
      {";FFMETADATA1\nartist=A\n[CHAPTER]\ntitle=chapter\n", "title", ""},
      {";FFMETADATA1\nartist\n", "artist", ""},
      {"", "title", ""},
      {";FFMETADATA1\nalbum_artist=Other\nartist=Right\n", "artist", "Right"},
  };
  for (const auto& c : cases) EXPECT_EQ(AudioDecoder::metadataValue(c.text, c.key), c.value) << c.text;
}

} // namespace
} // namespace tunewright::testing
