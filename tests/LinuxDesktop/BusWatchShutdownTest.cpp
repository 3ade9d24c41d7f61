// The desktop watches that keep a GLib loop on a thread of their own must end
// at once when they go, even while their first connection is still being
// made: a stop that came before the loop ran used to be lost, and the owner
// then waited for the thread for ever.
#include "Platform/Linux/MprisDirectory.h"
#include "Platform/Linux/PortalAppearance.h"
#include "Platform/Linux/SessionBus.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tunewright {
namespace {

/// A socket that takes connections and never says a word: a bus that hangs.
class SilentBus {
public:
  explicit SilentBus(const std::filesystem::path& file) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    file.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0)
      throw std::runtime_error("cannot listen on " + file.string());
    address_ = "unix:path=" + file.string();
  }
  ~SilentBus() { ::close(fd_); }
  const std::string& address() const { return address_; }

private:
  int fd_;
  std::string address_;
};

struct WatchCase {
  const char* name;
  /// Starts the watch on the bus at the address and lets it go at once.
  std::function<void(const std::string& address)> startAndDrop;
  friend void PrintTo(const WatchCase& watch, std::ostream* out) { *out << watch.name; }
};

const WatchCase watchCases[] = {
    {"MprisDirectory",
     [](const std::string& address) {
       auto directory = std::make_unique<linux_desktop::MprisDirectory>(
           std::make_shared<linux_desktop::SessionBus>(address), address);
       directory->watch([] {});
     }},
    {"PortalAppearance",
     [](const std::string& address) {
       linux_desktop::PortalAppearance appearance(address);
       auto subscription = appearance.subscribe([] {});
     }},
};

class BusWatchShutdownTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(BusWatchShutdownTest, EndsAtOnceWhileItsFirstConnectionIsStillBeingMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempDir root;
  SilentBus bus(root.path() / "bus");
  // In a process of its own, so a watch that hangs is ended by the alarm.
  EXPECT_EXIT(
      {
        ::alarm(20);
        GetParam().startAndDrop(bus.address());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Watches, BusWatchShutdownTest, ::testing::ValuesIn(watchCases),
                         [](const auto& watch) { return std::string(watch.param.name); });

} // namespace
} // namespace tunewright
