/*
 * Checks two ways of learning which TCP ports a process listens on at loopback: rows of the
 * kernel's socket table matched by inode with the process's own descriptors, and the text that
 * lsof prints. The parsers are first fed written tables, then sockets opened by the test process
 * show inodes and table working together. The last fixture points the process table at a proc
 * folder that does not exist, so its ports come from shell scripts standing in for lsof. Port
 * lists are expected in ascending order without duplicates.
 */
#include "Platform/Linux/ListeningSockets.h"

#include "Platform/Linux/ProcProcessTable.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunewright::linux_desktop {
namespace {

using ListeningSockets::Listener;

const std::string header =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// The address is hex with the IPv4 bytes reversed, then the port: in 0100007F:1B58 the port is
// 0x1B58 = 7000. The inode is the tenth field of a row although the header has twelve words, since
// a row joins the queue pair and the timer pair with colons.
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
  // Six rows go in and the established one drops out. Another count must stop the test here,
  // because the loop uses the listeners' positions to index the five expected entries.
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
  // Stops one short: the seventh case is well formed and would yield port 7000 behind a header.
  for (size_t i = 0; i + 1 < std::size(cases); ++i) {
    EXPECT_TRUE(ListeningSockets::listenersFromTable(header + cases[i]).empty()) << cases[i];
  }
  EXPECT_TRUE(ListeningSockets::listenersFromTable(cases[6]).empty());
  EXPECT_TRUE(ListeningSockets::listenersFromTable("").empty());
}

// A TCP socket of this process listening on `address`, port chosen by the kernel.
class Listening {
public:
  // The port stays zero, which makes bind take a free one, and getsockname reads the choice back.
  // The calls are chained so that each runs only if the one before it succeeded; a failure throws,
  // which fails the test.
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
  // A copy would close the same descriptor a second time.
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
  // At least three, because the process may hold other sockets too.
  EXPECT_GE(inodes->size(), 3U);
  auto expected = std::vector<int>{loopback.port(), any.port()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListeningSockets::loopbackPorts(*inodes), expected);
  EXPECT_TRUE(ListeningSockets::loopbackPorts({}).empty());
}

// An optional without a value says that the descriptors could not be read; an empty set would say
// that the process has no sockets. The folder has no entry for this process, and -5 is no process
// ID.
TEST(ListeningSocketsTest, UnreadableDescriptorsAreNoneNotEmpty) {
  testing::TempDir folder;
  EXPECT_FALSE(ListeningSockets::socketInodes(::getpid(), folder.path()).has_value());
  EXPECT_FALSE(ListeningSockets::socketInodes(-5).has_value());
}

TEST(LsofTest, ReadsTheNinthFieldOfEachLineAfterTheHeader) {
  const std::string lsofHeader = "COMMAND    PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n";
  const std::pair<std::string, std::vector<int>> cases[] = {
      {lsofHeader + "virtualdj 4242 dj 21u IPv4 0x0 0t0 TCP 127.0.0.1:80 (LISTEN)\n", {80}},
      {lsofHeader + "virtualdj 4242 dj 21u IPv4 0x0 0t0 TCP *:8080 (LISTEN)\n", {8080}},
      {lsofHeader + "virtualdj 4242 dj 21u IPv4 0x0 0t0 TCP\n", {}},
      {lsofHeader + "virtualdj 4242 dj 21u IPv4 0x0 0t0 TCP 127.0.0.1:9000 (LISTEN)\n"
                    "virtualdj 4242 dj 22u IPv4 0x0 0t0 TCP 127.0.0.1:80 (LISTEN)\n"
                    "virtualdj 4243 dj 23u IPv4 0x0 0t0 TCP *:9000 (LISTEN)\n",
       {80, 9000}},
      {lsofHeader + "virtualdj 4242 dj 21u IPv6 0x0 0t0 TCP [::1]:8080 (LISTEN)\n", {}},
      {lsofHeader + "virtualdj 4242 dj 21u IPv4 0x0 0t0 TCP localhost:8080 (LISTEN)\n", {}},
      {lsofHeader + "virtualdj 4242 dj 21u IPv4 0x0 0t0 TCP 127.0.0.1:8080->127.0.0.1:5000 (ESTABLISHED)\n", {8080}},
      {"virtualdj 4242 dj 21u IPv4 0x0 0t0 TCP 127.0.0.1:80 (LISTEN)\n", {}},
      {lsofHeader + "\n\n  virtualdj\t4242  dj 21u IPv4 0x0 0t0 TCP   127.0.0.1:81   (LISTEN)\r\n", {81}},
      {lsofHeader + "a b c d e f g h +82\n" + "a b c d e f g h 99999999999\n" + "a b c d e f g h \x01\x02:x\n", {82}},
      {"", {}},
      {std::string(5000, 'x'), {}},
  };
  for (const auto& [output, ports] : cases) EXPECT_EQ(ListeningSockets::portsFromLsof(output), ports) << output;
}

// A process whose descriptors cannot be read (another user's): lsof answers.
class StandInLsof : public ::testing::Test {
protected:
  std::filesystem::path script(const std::string& name, const std::string& body) const {
    const auto file = folder / name;
    testing::writeFile(file, "#!/bin/sh\n" + body);
    ::chmod(file.c_str(), 0755);
    return file;
  }
  // With no proc folder neither default process has readable descriptors, which leaves the lsof
  // candidates, tried in the order given.
  std::vector<int> ports(std::vector<std::filesystem::path> lsof, std::vector<int32_t> pids = {11, 12}) const {
    return ProcProcessTable({.proc = folder / "no-proc", .pgrep = "/bin/false", .lsof = std::move(lsof)})
        .loopbackPorts(pids);
  }

  testing::TempDir folder;
  // Must stay below folder, since members are initialised in the order of their declaration.
  std::filesystem::path log = folder / "lsof-arguments";
};

TEST_F(StandInLsof, GetsTheListeningSocketsOfEveryProcessAtOnce) {
  auto lsof = script("lsof", "echo \"$@\" > '" + log.string() +
                                 "'\n"
                                 "echo 'COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME'\n"
                                 "echo 'virtualdj 11 dj 21u IPv4 0x0 0t0 TCP 127.0.0.1:7000 (LISTEN)'\n");
  // The missing first candidate is passed over for the next. The log then shows both processes
  // joined as 11,12 in one call, with -a, which makes lsof require all its conditions together
  // instead of any of them.
  EXPECT_EQ(ports({folder / "missing-lsof", lsof}), std::vector<int>{7000});
  EXPECT_EQ(testing::readFile(log), "-nP -iTCP -sTCP:LISTEN -a -p 11,12\n");
}

TEST_F(StandInLsof, NoProcessNoToolOrGarbageMeansNoPorts) {
  EXPECT_TRUE(ports({script("lsof", "echo \"$@\" > '" + log.string() + "'\n")}, {}).empty());
  EXPECT_FALSE(std::filesystem::exists(log)) << "lsof is not run without a process";
  EXPECT_TRUE(ports({folder / "none", folder / "neither"}).empty());
  EXPECT_TRUE(ports({script("lsof-noise", "echo header; printf 'a b c d e f g h 127.0.0.1:80\\377\\n'\n")}).empty())
      << "output that is not UTF-8 counts as empty";
  EXPECT_TRUE(ports({script("lsof-fails", "echo 'lsof: no such process' >&2; exit 1\n")}).empty());
}

} // namespace
} // namespace tunewright::linux_desktop
