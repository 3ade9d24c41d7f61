/*
 * Turns a FingerprintIndex into one block of bytes and back, and keeps that block in a file.
 * serialize() writes the magic, the track count and then, for each track, three texts, three
 * 8-byte numbers and its frames; contentsOf() reads the same order, so the two must change
 * together. Reader throws rather than run past the end of the bytes. save() replaces the file by a
 * rename, so whoever opens it finds either the old index or the new one whole.
 */
#include "Services/Fingerprint/FingerprintIndexFile.h"

#include "Models/TunewrightError.h"
#include "Platform/DataFolder.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace tunewright::FingerprintIndexFile {
namespace {

static_assert(std::endian::native == std::endian::little, "the index file is written as the machine holds it");

// contentsOf() refuses bytes that do not start with this, so a changed layout needs a different
// value or older files would be misread.
constexpr char magic[8] = {'T', 'W', 'F', 'P', 'R', 'N', 'T', '1'};

/// Reads the file's fields in order; any read past the end is the file's fault.
class Reader {
public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <typename T> T number() {
    T value;
    // Copied rather than cast: after texts of any length a number may sit at an unaligned address.
    std::memcpy(&value, take(sizeof(T)).data(), sizeof(T));
    return value;
  }
  std::string text() {
    const auto length = number<uint32_t>();
    return std::string(take(length));
  }
  void skip(size_t count) { take(count); }
  void appendFrames(uint32_t count, std::vector<uint32_t>& out) {
    const auto raw = take(size_t(count) * sizeof(uint32_t));
    const size_t at = out.size();
    out.resize(at + count);
    if (count) std::memcpy(out.data() + at, raw.data(), raw.size());
  }
  size_t left() const { return bytes_.size() - at_; }

private:
  std::string_view take(size_t count) {
    // Compared with what is left, not as at_ + count, since that sum could wrap on a corrupt
    // length.
    if (count > left()) throw TunewrightError("the fingerprint index is cut short");
    const auto part = bytes_.substr(at_, count);
    at_ += count;
    return part;
  }
  // A view only: the caller's buffer must outlive the reader.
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

namespace {

/// A file's tracks and kept frames, end to end as the index holds them.
struct Contents {
  std::vector<IndexedTrack> tracks;
  std::vector<uint32_t> keptStart;
  std::vector<uint32_t> kept;
};

Contents contentsOf(std::string_view bytes) {
  if (bytes.size() < sizeof magic || std::memcmp(bytes.data(), magic, sizeof magic) != 0)
    throw TunewrightError("not a fingerprint index of this version");
  Reader reader(bytes.substr(sizeof magic));
  const auto count = reader.number<uint32_t>();
  // Each track takes at least its fixed fields: a count past that is a lie.
  constexpr size_t smallestTrack = 4 * 3 + 8 + 8 + 8 + 4;
  // With 400 bytes left, at most 10 tracks of 40 bytes can follow. This comes before resize() so
  // that a corrupt count does not allocate entries for it.
  if (count > reader.left() / smallestTrack) throw TunewrightError("the fingerprint index is cut short");
  Contents contents;
  contents.tracks.resize(count);
  contents.keptStart.reserve(size_t(count) + 1);
  // The frames are most of the file: one vector for all, counted first so it is never grown.
  Reader counter = reader;
  size_t allFrames = 0;
  // The copied reader runs ahead over every track to add up the frames, while the first one stays
  // at the first track for the real pass below.
  for (uint32_t track = 0; track < count; ++track) {
    for (int text = 0; text < 3; ++text) counter.skip(counter.number<uint32_t>());
    counter.skip(8 + 8 + 8);
    const auto kept = counter.number<uint32_t>();
    counter.skip(size_t(kept) * sizeof(uint32_t));
    allFrames += kept;
  }
  contents.kept.reserve(allFrames);
  for (IndexedTrack& track : contents.tracks) {
    track.path = reader.text();
    track.artist = reader.text();
    track.title = reader.text();
    track.modified = reader.number<int64_t>();
    track.size = reader.number<uint64_t>();
    track.seconds = reader.number<double>();
    const auto frames = reader.number<uint32_t>();
    if (frames > reader.left() / sizeof(uint32_t)) throw TunewrightError("the fingerprint index is cut short");
    // Taken before the track's frames are appended: tracks of 3, 0 and 2 frames give the starts 0,
    // 3, 3 and, with the closing one after the loop, 5.
    contents.keptStart.push_back(uint32_t(contents.kept.size()));
    reader.appendFrames(frames, contents.kept);
  }
  contents.keptStart.push_back(uint32_t(contents.kept.size()));
  if (reader.left() != 0) throw TunewrightError("the fingerprint index has bytes after its end");
  return contents;
}

FingerprintIndex indexOf(Contents contents) {
  return FingerprintIndex(std::move(contents.tracks), std::move(contents.keptStart), std::move(contents.kept));
}

} // namespace

FingerprintIndex parse(std::string_view bytes) { return indexOf(contentsOf(bytes)); }

FingerprintIndex load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code error;
    // A file not there yet is an empty index; one that exists but does not open is an error.
    if (!std::filesystem::exists(path, error)) return FingerprintIndex();
    throw TunewrightError("cannot read the fingerprint index " + path.string());
  }
  // Read whole at its size, and let go before the postings are built: a large
  // library's index then never needs much more memory than it holds.
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(path, sizeError);
  if (sizeError) throw TunewrightError("cannot read the fingerprint index " + path.string());
  std::string bytes(size, '\0');
  // A file that shrank since its size was taken fails the read; one that grew still has a byte for
  // peek() to find.
  if (!in.read(bytes.data(), std::streamsize(size)) || in.peek() != std::char_traits<char>::eof())
    throw TunewrightError("cannot read the fingerprint index " + path.string() + " (it changed while read)");
  try {
    Contents contents = contentsOf(bytes);
    // The swap frees the buffer, where clear() could keep its capacity. The contents are copies,
    // so nothing points into it any more.
    std::string().swap(bytes);
    return indexOf(std::move(contents));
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
  // The error is not looked at here: without the folder, mkstemp() fails and that is reported.
  std::filesystem::create_directories(path.parent_path(), error);
  // In the index's own folder, so that the rename stays within one file system. mkstemp() fills in
  // the X's in place.
  std::string temporary = (path.parent_path() / ".fingerprints.XXXXXX").string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw TunewrightError("cannot write the fingerprint index in " + path.parent_path().string());
  size_t written = 0;
  while (written < out.size()) {
    // A write may take only part of the bytes, and the next goes on from there; a failed one ends
    // the loop with too few written, which counts as incomplete below.
    const ssize_t n = ::write(fd, out.data() + written, out.size() - written);
    if (n <= 0) break;
    written += size_t(n);
  }
  // Synced before the rename, so that a crash does not leave the index's name on data that never
  // reached the disk.
  const bool complete = written == out.size() && fsync(fd) == 0;
  close(fd);
  if (!complete || std::rename(temporary.c_str(), path.c_str()) != 0) {
    // On failure only the temporary file goes; the previous index stays as it was.
    unlink(temporary.c_str());
    throw TunewrightError("cannot write the fingerprint index " + path.string());
  }
}

} // namespace tunewright::FingerprintIndexFile
