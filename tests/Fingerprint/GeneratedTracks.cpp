/*
 * Makes the audio the fingerprint tests work on, by running three outside programs. render() has a
 * script write MIDI files, then turns them into WAVs with one fluidsynth process per track, in
 * parallel, and returns the paths in number order. excerpt() cuts a piece from such a WAV and can
 * alter it with a filter on the way. A failing program becomes a std::runtime_error carrying its
 * error text.
 */
#include "GeneratedTracks.h"

#include "Platform/ChildProcess.h"

#include <future>
#include <stdexcept>

namespace tunewright::testing {

std::vector<std::filesystem::path> GeneratedTracks::render(const std::filesystem::path& folder, int count,
                                                           double seconds, int first) {
  const auto made = ChildProcess::run(TUNEWRIGHT_MAKE_TRACKS_SCRIPT, {folder.string(), std::to_string(count),
                                                                      std::to_string(seconds), std::to_string(first)});
  if (!made.succeeded()) throw std::runtime_error("make_tracks.py: " + made.standardError);
  std::vector<std::filesystem::path> tracks;
  std::vector<std::future<ChildProcess::Result>> renders;
  for (int number = first; number < first + count; ++number) {
    const auto midi = folder / ("track-" + std::to_string(number) + ".mid");
    tracks.push_back(folder / ("track-" + std::to_string(number) + ".wav"));
    // Both paths are captured by copy: a reference to tracks.back() would dangle once a later
    // push_back moved the vector's elements.
    renders.push_back(std::async(std::launch::async, [midi, wav = tracks.back()] {
      return ChildProcess::run("/usr/bin/fluidsynth",
                               {"-ni", "-q", "-R", "0", "-C", "0", "-r", "44100", "-O", "s16", "-T", "wav", "-F",
                                wav.string(), "/usr/share/sounds/sf2/FluidR3_GM.sf2", midi.string()},
                               {.timeout = std::chrono::seconds(60)});
    }));
  }
  for (auto& render : renders) {
    // get() waits for its render. If one failed, the throw still waits for the others, because the
    // destructor of a future from std::async blocks until its task ends.
    const auto run = render.get();
    if (!run.succeeded()) throw std::runtime_error("fluidsynth: " + run.standardError);
  }
  return tracks;
}

// At 4 % faster, a 10 s excerpt uses up 10.4 s of the source; 12 s are read. The second -t trims
// the output back to `seconds`.
void excerpt(const std::filesystem::path& source, const std::filesystem::path& out, double start, double seconds,
             const std::string& filter) {
  // Two seconds more in than out, so a filter that speeds up still fills the excerpt.
  const auto run = ChildProcess::run("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-ss", std::to_string(start),
                                                         "-t", std::to_string(seconds + 2), "-i", source.string(),
                                                         "-af", filter, "-t", std::to_string(seconds), out.string()});
  if (!run.succeeded()) throw std::runtime_error("ffmpeg: " + run.standardError);
}

} // namespace tunewright::testing
