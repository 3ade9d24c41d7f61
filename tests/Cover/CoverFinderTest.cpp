/*
 * Runs the cover lookup against real files, a loopback web server and a real ffmpeg. find() takes
 * a pair, an art address first and an audio file second, and the tests fill one and leave the
 * other empty to show each source alone. A picture counts only if its first bytes mark it as an
 * image and its size is within the bound, wherever it came from. The static helpers for addresses,
 * folder images and the cache folder are also checked directly, without a finder.
 */
#include "Services/Cover/CoverFinder.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tunewright {
namespace {

using testing::TempDir;
using testing::writeFile;
namespace fs = std::filesystem;

// The smallest files their types' readers accept as a start.
const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF picture";
const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "picture";

// dir must stay declared before finder: members are initialised in that order, and make() already
// reads dir for the cache folder.
struct Finder {
  TempDir dir;
  CoverFinder finder = make();

  // The 1024-byte default is small enough that a signature with 2000 bytes of padding goes over
  // it, while the bare samples stay far below.
  CoverFinder make(size_t maxBytes = 1024) {
    CoverFinderOptions options;
    options.cacheFolder = dir / "cache";
    options.maxBytes = maxBytes;
    options.fetchTimeout = std::chrono::milliseconds(3000);
    options.ffmpegLocations = {"/usr/bin/ffmpeg"};
    return CoverFinder(options);
  }
};

TEST(CoverBytes, TellsImagesByTheirFirstBytesOnly) {
  EXPECT_EQ(CoverBytes::imageType(jpeg), "image/jpeg");
  EXPECT_EQ(CoverBytes::imageType(png), "image/png");
  EXPECT_EQ(CoverBytes::imageType("GIF89a..."), "image/gif");
  // The explicit length 16 keeps the zero bytes; without it the string would end at the first one,
  // after five bytes.
  EXPECT_EQ(CoverBytes::imageType(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), "image/webp");
  // Near misses: two bytes are too short for a JPEG start, and a RIFF file counts only when WEBP
  // follows the size field, so WAVE is refused.
  for (const std::string& other : {std::string(), std::string("<svg onload=x>"), std::string("\xFF\xD8"),
                                   std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::string("<html>")})
    EXPECT_EQ(CoverBytes::imageType(other), "") << other;
}

TEST(CoverBytes, DataUrlIsBase64OfTheBytes) {
  // Three bytes fill one base64 group exactly; the two-byte and one-byte covers below need one and
  // two padding signs.
  CoverImage cover{"\x89PN", "image/png", {}, {}};
  EXPECT_EQ(CoverBytes::dataUrl(cover), "data:image/png;base64,iVBO");
  cover.bytes = "ab";
  EXPECT_EQ(CoverBytes::dataUrl(cover), "data:image/png;base64,YWI=");
  cover.bytes = "a";
  EXPECT_EQ(CoverBytes::dataUrl(cover), "data:image/png;base64,YQ==");
  EXPECT_NE(CoverBytes::version("a"), CoverBytes::version("b"));
}

TEST(CoverFinder, LocalFileOfAFileAddress) {
  // A raw ? or # ends the path, but an escaped %23 becomes a # inside the name. Only an empty host
  // or localhost means this machine. A zero byte or a malformed escape refuses the whole address
  // instead of being passed over.
  const std::vector<std::pair<std::string, std::optional<fs::path>>> cases{
      {"file:///tmp/art/cover.jpg", fs::path("/tmp/art/cover.jpg")},
      {"FILE:///tmp/My%20Album/a%23b.png", fs::path("/tmp/My Album/a#b.png")},
      {"file://localhost/tmp/x.jpg", fs::path("/tmp/x.jpg")},
      {"file:///tmp/a/../b.jpg?x=1#y", fs::path("/tmp/b.jpg")},
      {"file://otherhost/tmp/x.jpg", std::nullopt},
      {"file:///tmp/a%00b.jpg", std::nullopt},
      {"file:///tmp/a%zzb.jpg", std::nullopt},
      {"file:relative.jpg", std::nullopt},
      {"https://example.org/x.jpg", std::nullopt},
      {"/tmp/x.jpg", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [address, expected] : cases) EXPECT_EQ(CoverFinder::localFile(address), expected) << address;
}

TEST(CoverFinder, PlayersFileArtIsReadOnlyWhenARegularImageUnderTheBound) {
  Finder f;
  writeFile(f.dir / "art.jpg", jpeg);
  writeFile(f.dir / "text.jpg", "just text named like a picture");
  // 15 bytes of valid PNG start plus 2000 make 2015, over the bound of 1024, so size alone refuses
  // it.
  writeFile(f.dir / "huge.png", png + std::string(2000, 'x'));
  fs::create_directories(f.dir / "folder.jpg");
  // Nobody writes to this pipe, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo((f.dir / "fifo.jpg").c_str(), 0600), 0);
  fs::create_symlink(f.dir / "art.jpg", f.dir / "link.jpg");

  const auto art = [&](const std::string& name) { return f.finder.find({"file://" + (f.dir / name).string(), {}}); };
  const auto found = art("art.jpg");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->bytes, jpeg);
  EXPECT_EQ(found->contentType, "image/jpeg");
  EXPECT_EQ(found->cached.parent_path(), f.dir / "cache");
  EXPECT_EQ(testing::readFile(found->cached), jpeg) << "what is served is Tunewright's own copy";
  EXPECT_TRUE(art("link.jpg")) << "a link to a regular file is that file";
  for (const char* refused : {"text.jpg", "huge.png", "folder.jpg", "fifo.jpg", "missing.jpg"})
    EXPECT_FALSE(art(refused)) << refused;
}

TEST(CoverFinder, WebArtIsDownloadedWithinTheBoundsAndKept) {
  Finder f;
  testing::LoopbackHttpServer server;
  server.answer("GET", "/cover.png", 200, png, "image/png");
  server.answer("GET", "/large.jpg", 200, jpeg + std::string(2000, 'x'), "image/jpeg");
  // The header claims a JPEG but the body is HTML: the bytes decide, not the declared type.
  server.answer("GET", "/page.jpg", 200, "<html>not a picture</html>", "image/jpeg");
  // The body is an acceptable JPEG, so only the status can refuse it.
  server.answer("GET", "/gone.jpg", 404, jpeg, "image/jpeg");
  // The target is a cover that is accepted when asked for directly, so a refusal here means the
  // redirect was not followed.
  server.handle("GET", "/moved.jpg", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", server.url("/cover.png"));
  });
  server.start();

  const auto found = f.finder.find({server.url("/cover.png"), {}});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->bytes, png);
  EXPECT_EQ(found->contentType, "image/png");
  EXPECT_TRUE(fs::exists(found->cached));
  for (const char* refused : {"/large.jpg", "/page.jpg", "/gone.jpg", "/moved.jpg"})
    EXPECT_FALSE(f.finder.find({server.url(refused), {}})) << refused;

  // Counted after the refused requests, so any further request for the cover would show as a
  // difference.
  const size_t asked = server.received().size();
  EXPECT_EQ(f.finder.find({server.url("/cover.png"), {}}), found) << "the kept copy answers";
  EXPECT_EQ(server.received().size(), asked) << "and nothing is downloaded again";
}

TEST(CoverFinder, NothingButFileHttpAndHttpsIsEverRead) {
  Finder f;
  writeFile(f.dir / "art.jpg", jpeg);
  // The last address is the plain path of a JPEG that exists: it is refused for having no scheme,
  // not for a missing file.
  for (const std::string& address :
       {std::string("ftp://127.0.0.1/art.jpg"), std::string("data:image/jpeg;base64,/9j/4A=="),
        std::string("smb://127.0.0.1/art.jpg"), (f.dir / "art.jpg").string()})
    EXPECT_FALSE(f.finder.find({address, {}})) << address;
}

TEST(CoverFinder, AnImageBesideTheFileInAnyCase) {
  struct Case {
    std::vector<std::string> files;
    std::string expected; ///< empty: none
  };
  // cover wins over folder and folder over front, whatever order the files are listed in. In the
  // last case a GIF, longer names and a final .txt all fail to match.
  const std::vector<Case> cases{
      {{"Folder.JPG"}, "Folder.JPG"},
      {{"front.png", "folder.jpeg", "cover.jpg"}, "cover.jpg"},
      {{"front.png", "folder.jpeg"}, "folder.jpeg"},
      {{"FRONT.PNG"}, "FRONT.PNG"},
      {{"cover.gif", "covers.jpg", "album-cover.jpg", "cover.jpg.txt"}, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& name : c.files) writeFile(dir / name, name == c.expected ? jpeg : png);
    const auto beside = CoverFinder::besideImage(dir.path());
    EXPECT_EQ(beside ? beside->filename().string() : "", c.expected) << c.files.front();
  }

  Finder f;
  // Holds no picture to extract, so the search has to go on to the folder.
  writeFile(f.dir / "album" / "01 Track.flac", "not audio at all");
  writeFile(f.dir / "album" / "Cover.JPG", jpeg);
  const auto found = f.finder.find({{}, f.dir / "album" / "01 Track.flac"});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->bytes, jpeg);
  // Cover.JPG lies in this same folder, so an empty result shows that the audio file must exist
  // before its folder is searched.
  EXPECT_FALSE(f.finder.find({{}, f.dir / "album" / "missing.flac"})) << "no file, no folder to look in";
}

// A real ffmpeg makes an MP3 with an attached picture and takes it out again.
TEST(CoverFinder, ThePictureEmbeddedInTheAudioFile) {
  if (access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "no ffmpeg";
  Finder f;
  // Replaces the finder with one bounded at 1 MiB, so the size of the PNG that ffmpeg generates
  // does not matter; the cache folder stays the same.
  f.finder = f.make(size_t{1} << 20);
  const fs::path picture = f.dir / "made.png";
  const fs::path song = f.dir / "-i song.mp3"; // a name ffmpeg must not read as an option
  // The single quotes keep the space in the song's name within one shell argument. Copying the
  // video stream stores the PNG unchanged, which the byte comparison below relies on.
  ASSERT_EQ(std::system(("/usr/bin/ffmpeg -v error -f lavfi -i color=c=red:s=16x16 -frames:v 1 '" + picture.string() +
                         "' && /usr/bin/ffmpeg -v error -f lavfi -i anullsrc=r=44100:cl=mono -i '" + picture.string() +
                         "' -t 0.2 -map 0:a -map 1:v -c:a libmp3lame -c:v copy -disposition:v attached_pic '" +
                         song.string() + "'")
                            .c_str()),
            0);
  writeFile(f.dir / "cover.jpg", jpeg); // the embedded picture comes first

  const auto found = f.finder.find({{}, song});
  ASSERT_TRUE(found);
  // The image beside the song is a JPEG, so the type alone tells which source answered.
  EXPECT_EQ(found->contentType, "image/png");
  EXPECT_EQ(found->bytes, testing::readFile(picture));

  // ffmpeg does not create folders, so this empty file brings the folder into being, and -y then
  // lets ffmpeg overwrite it.
  writeFile(f.dir / "plain" / "song.mp3", "");
  ASSERT_EQ(std::system(("/usr/bin/ffmpeg -v error -y -f lavfi -i anullsrc=r=44100:cl=mono -t 0.2 '" +
                         (f.dir / "plain" / "song.mp3").string() + "'")
                            .c_str()),
            0);
  writeFile(f.dir / "plain" / "folder.png", png);
  const auto beside = f.finder.find({{}, f.dir / "plain" / "song.mp3"});
  ASSERT_TRUE(beside) << "without a picture inside, the one beside";
  EXPECT_EQ(beside->bytes, png);
}

TEST(CoverFinder, CacheFolderFollowsTheDesktopsCacheHome) {
  testing::ScopedEnv cache("XDG_CACHE_HOME", "/srv/cache");
  EXPECT_EQ(CoverFinder::defaultCacheFolder(), fs::path("/srv/cache/tunewright/covers"));
  // A relative cache home is ignored, as the XDG base directory rules ask, and the folder falls
  // back to .cache under HOME.
  testing::ScopedEnv relative("XDG_CACHE_HOME", "relative");
  testing::ScopedEnv home("HOME", "/home/dj");
  EXPECT_EQ(CoverFinder::defaultCacheFolder(), fs::path("/home/dj/.cache/tunewright/covers"));
}

} // namespace
} // namespace tunewright
