#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tunewright::testing {

/// A child process that runs beside the test (a test player, a bus daemon, a
/// window). Its standard output can be waited on line by line; it is ended
/// (SIGTERM, then SIGKILL) and reaped when the object goes.
class BackgroundProcess {
public:
  /// Starts `program` with `arguments`; `environment` entries are added to (or
  /// replace) this process's environment; `quiet` sends its standard error to
  /// /dev/null. Throws std::system_error on failure.
  BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {}, bool quiet = false);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  /// The next line of its standard output (without the line feed); empty when
  /// the child closed it or `timeout` passed first.
  std::string readLine(std::chrono::milliseconds timeout);

  /// Ends it now and waits for it; returns its wait status (0 if it had
  /// already been reaped).
  int stop();
  /// Whether it still runs; reaps it when it has ended by itself.
  bool running();
  pid_t pid() const { return pid_; }

private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffer_;
  bool reaped_ = false;
};

/// A private D-Bus session bus of its own (dbus-daemon), so that tests running
/// side by side never see each other's players. It starts no service on
/// demand: every name on it is one the test put there. The machine's services
/// would otherwise join in, such as the desktop's own portal (which takes the
/// name of a test's stand-in) or a second accessibility launcher (whose end
/// removes the test session's accessibility socket).
class PrivateBus {
public:
  PrivateBus();
  const std::string& address() const { return address_; }

private:
  std::string configFile_; ///< the session configuration without service folders
  BackgroundProcess daemon_;
  std::string address_;
};

/// Debian's own Python, which has the python3-gi and python3-dbus modules.
inline const std::filesystem::path systemPython = "/usr/bin/python3";

} // namespace tunewright::testing
