/*
 * Finds the audio files under some folders and turns an old index into a new one, decoding just
 * those whose size or modification time differs from the indexed values. update first decides
 * which old entries stay, then lists the work, shares it among threads through a counter under one
 * mutex, and merges the results after joining them. Each worker fills the slot of the file it
 * claimed, so the map of entries stays with the calling thread.
 */
#include "Services/Fingerprint/FingerprintScan.h"

#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Services/Fingerprint/AudioDecoder.h"
#include "Services/Fingerprint/Fingerprinter.h"
#include "Services/NowPlaying/PlayerTitles.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace tunewright::FingerprintScan {
namespace {

bool isAudioFile(const fs::path& path) {
  static constexpr std::array<std::string_view, 16> extensions = {".mp3",  ".flac", ".wav", ".wave", ".ogg",  ".oga",
                                                                  ".opus", ".m4a",  ".aac", ".aif",  ".aiff", ".alac",
                                                                  ".wma",  ".ape",  ".wv",  ".mka"};
  // Lowercased first, so "Song.MP3" gives ".mp3" and matches; a name without an extension gives an
  // empty string, which is not in the list.
  const std::string extension = text::lowercased(path.extension().string());
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// Both values must equal the indexed ones for update to skip a file.
struct FileStamp {
  int64_t modified = 0;
  uint64_t size = 0;
};

// Empty when either value cannot be read. update takes that as gone for an indexed file and passes
// over a found one.
std::optional<FileStamp> stampOf(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error) return std::nullopt;
  const auto time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  // Counted from the filesystem clock's own epoch, which need not be 1970, so the number serves
  // for comparing stamps, not for showing a date.
  return FileStamp{int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count()),
                   uint64_t(size)};
}

// The stamp comes from before the decoding, so a file rewritten meanwhile is stored with the older
// one and the next update sees it as changed.
IndexEntry fingerprintFile(const fs::path& path, const FileStamp& stamp, const FingerprintScanOptions& options) {
  DecodedAudio audio = AudioDecoder::decode(options.ffmpeg, path, options.longestSeconds, options.cancel);
  const auto frames = Fingerprinter::frames(audio.samples, Fingerprinter::frameSampleRate);
  if (frames.empty()) throw TunewrightError("too short to fingerprint");
  IndexEntry entry;
  entry.track.path = path.string();
  entry.track.modified = stamp.modified;
  entry.track.size = stamp.size;
  // The length of what was decoded, which longestSeconds may have cut: 661500 samples give 60
  // seconds.
  entry.track.seconds = double(audio.samples.size()) / Fingerprinter::frameSampleRate;
  // The title decides: an artist tag without a title is only handed to tidy along with the file
  // name.
  if (!audio.title.empty()) {
    entry.track.title = audio.title;
    entry.track.artist = audio.artist;
  } else {
    const auto named = PlayerTitles::tidy(text::replacingInvalidUtf8(path.filename().string()), audio.artist);
    entry.track.title = named.title;
    entry.track.artist = named.artist;
  }
  entry.kept = FingerprintIndex::keptFrames(frames);
  return entry;
}

bool inAny(const std::string& file, const std::vector<fs::path>& folders) {
  const fs::path path = fs::path(file).lexically_normal();
  return std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
    const fs::path normal = folder.lexically_normal();
    // Compares whole path elements, so "/music" holds "/music/a.mp3" but not "/music2/a.mp3".
    // Links are not resolved.
    const auto [rest, unused] = std::mismatch(normal.begin(), normal.end(), path.begin(), path.end());
    // "/music/" ends in an empty element.
    return rest == normal.end() || (std::next(rest) == normal.end() && rest->empty());
  });
}

} // namespace

std::vector<fs::path> audioFiles(const std::vector<fs::path>& folders) {
  std::vector<fs::path> out;
  for (const fs::path& folder : folders) {
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
    // An error ends the walk of this folder, keeping the files found so far. The separate
    // typeError lets a single unreadable file be skipped without ending it.
    for (; !error && it != end; it.increment(error)) {
      std::error_code typeError;
      if (it->is_regular_file(typeError) && isAudioFile(it->path())) out.push_back(it->path());
    }
  }
  std::sort(out.begin(), out.end());
  // Overlapping folders such as "/music" and "/music/house" list the same file twice; unique
  // removes only neighbours, hence the sort before it.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

FingerprintScanResult update(const FingerprintIndex& old, const std::vector<fs::path>& folders,
                             const FingerprintScanOptions& options,
                             const std::function<void(const FingerprintScanProgress&)>& progress) {
  FingerprintScanResult result;
  std::map<std::string, IndexEntry> entries;
  for (IndexEntry& entry : old.entries()) {
    // A file elsewhere is not this update's to judge: its drive may only be unplugged.
    if (!stampOf(entry.track.path) && inAny(entry.track.path, folders)) {
      ++result.removed;
      continue;
    }
    const std::string path = entry.track.path;
    entries.emplace(path, std::move(entry));
  }
  struct Work {
    fs::path path;
    FileStamp stamp;
    // The index already had this path, so success counts as changed rather than added.
    bool known = false;
  };
  std::vector<Work> work;
  for (const fs::path& file : audioFiles(folders)) {
    const auto stamp = stampOf(file);
    if (!stamp) continue;
    const auto known = entries.find(file.string());
    if (known != entries.end() && known->second.track.modified == stamp->modified &&
        known->second.track.size == stamp->size)
      continue;
    // The old entry of a changed file stays in the map until a new one replaces it.
    work.push_back({file, *stamp, known != entries.end()});
  }

  // Workers take files in turn; results come back to this thread, which
  // alone touches `entries` and reports progress.
  std::mutex mutex;
  std::condition_variable changed;
  // Files claimed and files ended, both guarded by the mutex; finished never exceeds next.
  size_t next = 0, finished = 0;
  std::vector<std::optional<IndexEntry>> done(work.size());
  std::vector<std::string> reasons(work.size());
  auto worker = [&] {
    for (;;) {
      size_t mine;
      {
        std::lock_guard lock(mutex);
        // Checked under the lock that guards the claim, so once settled has seen the cancel, no
        // worker raises next again.
        if (next >= work.size() || options.cancel.isCancelled()) return;
        mine = next++;
      }
      std::optional<IndexEntry> entry;
      std::string reason;
      try {
        entry = fingerprintFile(work[mine].path, work[mine].stamp, options);
      } catch (const TunewrightError& error) {
        reason = error.message();
      } catch (const std::system_error& error) {
        reason = error.what();
      } catch (const CancelledError&) {
        // Neither done nor failed: the next update takes it again.
      }
      {
        std::lock_guard lock(mutex);
        done[mine] = std::move(entry);
        reasons[mine] = std::move(reason);
        ++finished;
      }
      changed.notify_one();
    }
  };
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  // Eight workers for three files become three, and zero workers become one; with no work the loop
  // starts none.
  const unsigned count = std::max(1u, std::min<unsigned>(options.workers, unsigned(work.size())));
  for (unsigned i = 0; i < count && !work.empty(); ++i) threads.emplace_back(worker);
  auto stopping = [&] { return options.cancel.isCancelled(); };
  // Settled: nothing under way, and nothing more will start.
  auto settled = [&] { return finished == next && (next >= work.size() || stopping()); };
  for (size_t reported = 0; !work.empty();) {
    size_t now;
    bool over;
    {
      std::unique_lock lock(mutex);
      // A cancel from outside wakes nobody here: look again now and then.
      changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished > reported || settled(); });
      now = finished;
      over = settled();
    }
    // Called without the lock, so a slow callback holds up no worker. Files finished since the
    // last look share one call, and a bare timeout makes none.
    if (now > reported && progress) progress({now, work.size(), std::chrono::steady_clock::now() - started});
    reported = now;
    if (over) break;
  }
  // From here on the slots are read without the lock, which needs every worker to have ended.
  for (std::thread& thread : threads) thread.join();

  for (size_t i = 0; i < work.size(); ++i) {
    if (done[i]) {
      ++(work[i].known ? result.changed : result.added);
      entries.insert_or_assign(work[i].path.string(), std::move(*done[i]));
    } else if (!reasons[i].empty()) {
      result.failures.push_back(work[i].path.string() + ": " + reasons[i]);
    }
  }
  // Includes known files that failed or were cancelled: they keep their old entry and old stamp,
  // so the next update tries them again.
  result.unchanged = entries.size() - result.added - result.changed;
  std::vector<IndexEntry> all;
  all.reserve(entries.size());
  // The map hands the entries over in path order, whichever worker finished first.
  for (auto& [path, entry] : entries) all.push_back(std::move(entry));
  result.index = FingerprintIndex(std::move(all));
  return result;
}

} // namespace tunewright::FingerprintScan
