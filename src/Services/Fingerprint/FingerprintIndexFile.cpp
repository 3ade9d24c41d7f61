#include "Services/Fingerprint/FingerprintIndexFile.h"

#include "Models/TunewrightError.h"
#include "Platform/DataFolder.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tunewright::FingerprintIndexFile {
namespace {

static_assert(std::endian::native == std::endian::little, "the index file is written as the machine holds it");

constexpr char magic[8] = {'T', 'W', 'F', 'P', 'R', 'N', 'T', '1'};

/// Reads the file's fields in order; any read past the end is the file's fault.
class Reader {
public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <typename T> T number() {
    T value;
    std::memcpy(&value, take(sizeof(T)).data(), sizeof(T));
    return value;
  }
  std::string text() {
    const auto length = number<uint32_t>();
    return std::string(take(length));
  }
  std::vector<uint32_t> frames(uint32_t count) {
    std::vector<uint32_t> out(count);
    const auto raw = take(size_t(count) * sizeof(uint32_t));
    if (count) std::memcpy(out.data(), raw.data(), raw.size());
    return out;
  }
  size_t left() const { return bytes_.size() - at_; }

private:
  std::string_view take(size_t count) {
    if (count > left()) throw TunewrightError("the fingerprint index is cut short");
    const auto part = bytes_.substr(at_, count);
    at_ += count;
    return part;
  }
  std::string_view bytes_;
  size_t at_ = 0;
};

template <typename T> void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

void putText(std::string& out, const std::string& text) {
  put(out, uint32_t(text.size()));
  out += text;
}

} // namespace

std::filesystem::path defaultLocation() { return DataFolder::home() / "Tunewright" / "fingerprints.bin"; }

FingerprintIndex parse(std::string_view bytes) {
  if (bytes.size() < sizeof magic || std::memcmp(bytes.data(), magic, sizeof magic) != 0)
    throw TunewrightError("not a fingerprint index of this version");
  Reader reader(bytes.substr(sizeof magic));
  const auto count = reader.number<uint32_t>();
  // Each track takes at least its fixed fields: a count past that is a lie.
  constexpr size_t smallestTrack = 4 * 3 + 8 + 8 + 8 + 4;
  if (count > reader.left() / smallestTrack) throw TunewrightError("the fingerprint index is cut short");
  std::vector<IndexEntry> entries(count);
  for (IndexEntry& entry : entries) {
    entry.track.path = reader.text();
    entry.track.artist = reader.text();
    entry.track.title = reader.text();
    entry.track.modified = reader.number<int64_t>();
    entry.track.size = reader.number<uint64_t>();
    entry.track.seconds = reader.number<double>();
    const auto frames = reader.number<uint32_t>();
    if (frames > reader.left() / sizeof(uint32_t)) throw TunewrightError("the fingerprint index is cut short");
    entry.kept = reader.frames(frames);
  }
  if (reader.left() != 0) throw TunewrightError("the fingerprint index has bytes after its end");
  return FingerprintIndex(std::move(entries));
}

FingerprintIndex load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return FingerprintIndex();
    throw TunewrightError("cannot read the fingerprint index " + path.string());
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  try {
    return parse(bytes.str());
  } catch (const TunewrightError& error) {
    throw TunewrightError(path.string() + ": " + error.message());
  }
}

std::string serialize(const FingerprintIndex& index) {
  std::string out(magic, sizeof magic);
  put(out, uint32_t(index.size()));
  for (size_t at = 0; at < index.size(); ++at) {
    const IndexedTrack& track = index.track(at);
    putText(out, track.path);
    putText(out, track.artist);
    putText(out, track.title);
    put(out, track.modified);
    put(out, track.size);
    put(out, track.seconds);
    const auto frames = index.kept(at);
    put(out, uint32_t(frames.size()));
    out.append(reinterpret_cast<const char*>(frames.data()), frames.size_bytes());
  }
  return out;
}

void save(const FingerprintIndex& index, const std::filesystem::path& path) {
  const std::string out = serialize(index);
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::string temporary = (path.parent_path() / ".fingerprints.XXXXXX").string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw TunewrightError("cannot write the fingerprint index in " + path.parent_path().string());
  size_t written = 0;
  while (written < out.size()) {
    const ssize_t n = ::write(fd, out.data() + written, out.size() - written);
    if (n <= 0) break;
    written += size_t(n);
  }
  const bool complete = written == out.size() && fsync(fd) == 0;
  close(fd);
  if (!complete || std::rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    throw TunewrightError("cannot write the fingerprint index " + path.string());
  }
}

} // namespace tunewright::FingerprintIndexFile
