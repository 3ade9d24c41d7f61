#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

/// The TCP ports a process listens on, read from /proc the way
/// `lsof -nP -iTCP -sTCP:LISTEN -a -p PID` lists them: the process's socket
/// inodes (its descriptors) matched against the kernel's socket tables; lsof
/// itself only where the descriptors cannot be read. Stateless.
namespace tunewright::linux_desktop::ListeningSockets {

/// One listening socket of a /proc/net/tcp or tcp6 table.
struct Listener {
  int port = 0;
  uint64_t inode = 0;
  bool loopbackOrAny = false; ///< bound to 127.0.0.1, 0.0.0.0 or ::
};

/// The listening sockets of a table's text (header line first).
std::vector<Listener> listenersFromTable(std::string_view table);

/// The socket inodes among the process's open descriptors; none when its
/// descriptors cannot be read (another user's process, or gone).
std::optional<std::set<uint64_t>> socketInodes(int32_t pid, const std::filesystem::path& proc = "/proc");

/// Distinct ports, ascending, of the sockets among `inodes` that listen on
/// the loopback or any address, from proc/net/tcp and tcp6.
std::vector<int> loopbackPorts(const std::set<uint64_t>& inodes, const std::filesystem::path& proc = "/proc");

/// The ports in lsof's listing (header line first, the socket name ninth),
/// distinct and ascending.
std::vector<int> portsFromLsof(std::string_view output);

/// The ports `lsof` (the first of the locations that exists) lists for the
/// processes; empty when none exists, it fails or answers what is not UTF-8.
std::vector<int> portsByLsof(const std::vector<int32_t>& pids, const std::vector<std::filesystem::path>& lsof);

} // namespace tunewright::linux_desktop::ListeningSockets
