/*
 * Tests how listening TCP ports are tied to a process: its socket inodes are collected, then
 * matched against the rows of the kernel's socket tables. Hand-written tables check the row
 * parser, and real sockets opened by the test process check the whole path down to the list of
 * ports.
 */
#include "Services/NowPlaying/ListeningSockets.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tunewright {
namespace {

using ListeningSockets::Listener;

const std::string header =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string row(const std::string& local, const std::string& state, const std::string& inode) {
  return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  1000        0 " +
         inode + " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(ListeningSocketsTest, ReadsListeningRowsOfBothTables) {
  const std::string table = header + row("0100007F:1B58", "0A", "111") + // 127.0.0.1:7000
                            row("00000000:0050", "0A", "112") +          // 0.0.0.0:80
                            row("0200007F:0051", "0A", "113") +          // 127.0.0.2:81, as lsof: not taken
                            row("0100007F:1B59", "01", "114") +          // established, not listening
                            row("00000000000000000000000000000000:0016", "0A", "115") + // [::]:22
                            row("00000000000000000000000001000000:0017", "0A", "116");  // [::1]:23
  const auto listeners = ListeningSockets::listenersFromTable(table);
  ASSERT_EQ(listeners.size(), 5U);
  const std::tuple<int, uint64_t, bool> expected[] = {
      {7000, 111, true}, {80, 112, true}, {81, 113, false}, {22, 115, true}, {23, 116, false}};
  for (size_t i = 0; i < listeners.size(); ++i) {
    EXPECT_EQ(std::tuple(listeners[i].port, listeners[i].inode, listeners[i].loopbackOrAny), expected[i]) << i;
  }
}

TEST(ListeningSocketsTest, GarbageRowsAreSkipped) {
  const std::string cases[] = {
      row("0100007F:FFFFF", "0A", "1"),         // port beyond 65535
      row("0100007F", "0A", "1"),               // no port
      row("zz00007F:1B58", "0A", "1"),          // not hex
      row("0100007F:1B58", "0A", "-1"),         // inode not a number
      row("100007F:1B58", "0A", "1"),           // short address
      "   0: 0100007F:1B58 00000000:0000 0A\n", // cut short
      row("0100007F:1B58", "0A", "1"),          // the header: the first line is never a row
  };
  // The loop stops before the last case. That row is well formed and is tested without the header,
  // where its place on the first line makes it skipped.
  for (size_t i = 0; i + 1 < std::size(cases); ++i) {
    EXPECT_TRUE(ListeningSockets::listenersFromTable(header + cases[i]).empty()) << cases[i];
  }
  EXPECT_TRUE(ListeningSockets::listenersFromTable(cases[6]).empty());
  EXPECT_TRUE(ListeningSockets::listenersFromTable("").empty());
}

// A TCP socket of this process listening on `address`, port chosen by the kernel.
class Listening {
public:
  // The zeroed address leaves the port at 0, which lets bind pick a free one; getsockname then
  // reads back the choice, in network byte order.
  explicit Listening(const char* address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &socketAddress.sin_addr);
    socklen_t length = sizeof socketAddress;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&socketAddress), length) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0) {
      throw std::runtime_error(std::string("cannot listen on ") + address);
    }
    port_ = ntohs(socketAddress.sin_port);
  }
  ~Listening() { ::close(fd_); }
  // A copy would close the same descriptor twice.
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;
  int port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(ListeningSocketsTest, FindsThisProcesssLoopbackAndAnyListenersLikeLsof) {
  Listening loopback("127.0.0.1"), any("0.0.0.0"), other("127.0.0.2");
  const auto inodes = ListeningSockets::socketInodes(::getpid());
  ASSERT_TRUE(inodes.has_value());
  EXPECT_GE(inodes->size(), 3U);
  auto expected = std::vector<int>{loopback.port(), any.port()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListeningSockets::loopbackPorts(*inodes), expected);
  EXPECT_TRUE(ListeningSockets::loopbackPorts({}).empty());
}

// No value means that the descriptors could not be read, here for a folder without an entry for
// this process and for an impossible process id. An empty set would claim that the process has no
// sockets.
TEST(ListeningSocketsTest, UnreadableDescriptorsAreNoneNotEmpty) {
  testing::TempDir folder;
  EXPECT_FALSE(ListeningSockets::socketInodes(::getpid(), folder.path()).has_value());
  EXPECT_FALSE(ListeningSockets::socketInodes(-5).has_value());
}

} // namespace
} // namespace tunewright
