// Whether the sound server answers, asked as a recording would ask it: the
// test session's own server, a socket nobody listens on, and one that takes
// the connection but never speaks (a server that hangs).
#include "Platform/Linux/PulseSoundServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tunewright::testing {
namespace {

using namespace std::chrono_literals;
using linux_desktop::PulseSoundServer;

/// A unix socket that accepts connections into its backlog and never answers.
class SilentSocket {
public:
  explicit SilentSocket(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~SilentSocket() { ::close(fd_); }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;

private:
  int fd_ = -1;
};

TEST(SoundServerTest, AnswersOnlyWhenAServerCompletesTheHandshake) {
  TempDir folder;
  SilentSocket silent(folder / "silent");
  EXPECT_FALSE(PulseSoundServer("unix:" + (folder / "nobody").string()).answers(2s));
  EXPECT_FALSE(PulseSoundServer("unix:" + (folder / "silent").string()).answers(200ms)) << "it never spoke";

  if (std::getenv("TUNEWRIGHT_ALLOW_NO_AUDIO") && !PulseSoundServer().answers(2s))
    GTEST_SKIP() << "no sound server in this session";
  EXPECT_TRUE(PulseSoundServer().answers(2s)) << "the test session's own server, found as ffmpeg finds it";
}

} // namespace
} // namespace tunewright::testing
