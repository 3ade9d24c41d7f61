/*
 * Finds the TCP ports that given processes listen on, by two separate routes. In the /proc route,
 * socketInodes collects the inode numbers behind a process's descriptors, and loopbackPorts then
 * picks the listening sockets of the kernel's tables that carry one of them. The lsof route runs
 * that program for a list of pids and parses its listing. Both parsers work on plain text and skip
 * a line they cannot read, so one bad line does not lose the rest.
 */
#include "Platform/Linux/ListeningSockets.h"

#include "Models/Text.h"
#include "Platform/BoundedFile.h"
#include "Platform/ChildProcess.h"
#include "Platform/Linux/WholeNumber.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace tunewright::linux_desktop::ListeningSockets {
namespace {

constexpr std::string_view listenState = "0A";

// The text must be a number from end to end: empty text, a sign, a space, a "0x" or a trailing
// character gives none, and so does a value beyond 64 bits.
std::optional<uint64_t> parseNumber(std::string_view s, int base) {
  uint64_t value = 0;
  if (s.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// "0100007F:1F90" (IPv4, the address as the kernel's 32-bit word) or 32 hex
// digits of IPv6; 127.0.0.1, 0.0.0.0 and :: count as loopback or any.
std::optional<Listener> parseLocalAddress(std::string_view field) {
  const auto colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view address = field.substr(0, colon);
  const auto port = parseNumber(field.substr(colon + 1), 16);
  // The port is plain hex, so "1F90" gives 8080; a value wider than 16 bits rejects the whole
  // address.
  if (!port || *port > 65535) return std::nullopt;
  Listener listener;
  listener.port = static_cast<int>(*port);
  if (address.size() == 8) {
    const auto word = parseNumber(address, 16);
    if (!word) return std::nullopt;
    // The word holds the address's bytes in memory order.
    const auto bytes = static_cast<uint32_t>(*word);
    std::array<unsigned char, 4> octets{};
    // Takes the lowest byte first: 0100007F gives 7F, 00, 00, 01, that is 127.0.0.1. A big-endian
    // kernel prints the same address as 7F000001, which comes out backwards here and is reversed
    // below.
    for (size_t i = 0; i < 4; ++i) octets[i] = static_cast<unsigned char>(bytes >> (8 * i));
    if constexpr (std::endian::native == std::endian::big) std::reverse(octets.begin(), octets.end());
    const bool any = octets == std::array<unsigned char, 4>{0, 0, 0, 0};
    const bool loopback = octets == std::array<unsigned char, 4>{127, 0, 0, 1};
    listener.loopbackOrAny = any || loopback;
  } else if (address.size() == 32) {
    // 32 hex digits do not fit in 64 bits, so each half is parsed just to prove it is hex and the
    // values are dropped.
    if (!parseNumber(address.substr(0, 16), 16) || !parseNumber(address.substr(16), 16)) return std::nullopt;
    listener.loopbackOrAny = address.find_first_not_of('0') == std::string_view::npos;
  } else {
    return std::nullopt;
  }
  return listener;
}

// A run of blanks counts as one separator and leading blanks yield no empty field, so the column
// numbers hold however the table is padded. The results are views into `line` and must not outlive
// its text.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> result;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) result.push_back(line.substr(start, i - start));
  }
  return result;
}

// The kernel's socket tables, up to a bound that holds tens of thousands of sockets.
std::string readTable(const std::filesystem::path& path) {
  return BoundedFile::readTail(path, size_t{8} << 20).value_or("");
}

// Lets unique_ptr close the directory on every way out of socketInodes.
struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

} // namespace

std::vector<Listener> listenersFromTable(std::string_view table) {
  std::vector<Listener> listeners;
  bool header = true;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    // A last line without a newline still counts; start then moves past the end and stops the
    // loop.
    if (end == std::string_view::npos) end = table.size();
    const std::string_view line = table.substr(start, end - start);
    start = end + 1;
    if (header) {
      header = false;
      continue;
    }
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
    const auto parts = fields(line);
    // Counting from 0, the local address is field 1, the state 3 and the inode 9; the size check
    // also guards the parts[9] access below.
    if (parts.size() < 10 || parts[3] != listenState) continue;
    auto listener = parseLocalAddress(parts[1]);
    const auto inode = parseNumber(parts[9], 10);
    if (!listener || !inode) continue;
    listener->inode = *inode;
    listeners.push_back(*listener);
  }
  return listeners;
}

std::optional<std::set<uint64_t>> socketInodes(int32_t pid, const std::filesystem::path& proc) {
  const std::string folder = proc.string() + "/" + std::to_string(pid) + "/fd";
  std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.c_str()));
  // None means the descriptors could not be opened, while an empty set means they were read and no
  // socket was found. Callers need the difference to know when to turn to lsof.
  if (!directory) return std::nullopt;
  std::set<uint64_t> inodes;
  constexpr std::string_view prefix = "socket:[";
  while (const dirent* item = ::readdir(directory.get())) {
    if (item->d_name[0] == '.') continue;
    std::array<char, 64> target{};
    // readlinkat adds no terminator, so the length alone bounds the text. A socket link fits
    // easily: 8 characters of prefix, at most 20 digits and a bracket.
    const ssize_t length = ::readlinkat(dirfd(directory.get()), item->d_name, target.data(), target.size() - 1);
    // A descriptor may be closed between the listing and this read; it is then skipped.
    if (length <= 0) continue;
    const std::string_view link(target.data(), static_cast<size_t>(length));
    // "socket:[12345]" has 14 characters, so the number is the 14 - 8 - 1 = 5 after the prefix.
    // The size test rejects "socket:[]".
    if (link.size() <= prefix.size() + 1 || link.substr(0, prefix.size()) != prefix || link.back() != ']') continue;
    if (auto inode = parseNumber(link.substr(prefix.size(), link.size() - prefix.size() - 1), 10))
      inodes.insert(*inode);
  }
  return inodes;
}

std::vector<int> loopbackPorts(const std::set<uint64_t>& inodes, const std::filesystem::path& proc) {
  // A port may be open in both the IPv4 and IPv6 tables; the set keeps it once and in ascending
  // order.
  std::set<int> ports;
  if (inodes.empty()) return {};
  for (const char* table : {"net/tcp", "net/tcp6"}) {
    for (const auto& listener : listenersFromTable(readTable(proc / table))) {
      if (listener.loopbackOrAny && inodes.count(listener.inode)) ports.insert(listener.port);
    }
  }
  return {ports.begin(), ports.end()};
}

std::vector<int> portsFromLsof(std::string_view output) {
  std::set<int> ports;
  bool header = true;
  for (size_t at = 0; at < output.size();) {
    const size_t end = std::min(output.find('\n', at), output.size());
    const std::string_view line = output.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (header) {
      header = false;
      continue;
    }
    std::istringstream words{std::string(line)};
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    if (parts.size() <= 8) continue;
    std::string name = text::replacingAll(text::replacingAll(parts[8], "127.0.0.1:", ""), "*:", "");
    name = name.substr(0, name.find('-'));
    if (auto port = wholeNumber(name)) ports.insert(*port);
  }
  return {ports.begin(), ports.end()};
}

std::vector<int> portsByLsof(const std::vector<int32_t>& pids, const std::vector<std::filesystem::path>& lsof) {
  const auto program = std::find_if(lsof.begin(), lsof.end(), [](const std::filesystem::path& candidate) {
    std::error_code error;
    // The error_code overload keeps a location that cannot be examined from throwing; it counts as
    // absent.
    return std::filesystem::exists(candidate, error);
  });
  if (program == lsof.end() || pids.empty()) return {};
  std::string list;
  for (int32_t pid : pids) list += (list.empty() ? "" : ",") + std::to_string(pid);
  std::string output;
  try {
    // -a makes lsof require both the socket and the pid conditions, where it would otherwise list
    // whatever meets either. -nP keeps addresses and ports numeric, which portsFromLsof relies on.
    output = ChildProcess::run(*program, {"-nP", "-iTCP", "-sTCP:LISTEN", "-a", "-p", list}).standardOutput;
  } catch (const std::system_error&) {
    return {};
  }
  if (!text::isValidUtf8(output)) return {};
  return portsFromLsof(output);
}

} // namespace tunewright::linux_desktop::ListeningSockets
