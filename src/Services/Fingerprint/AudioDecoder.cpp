/*
 * Turns an audio file into mono 16-bit samples plus artist and title. A file named .mp3 goes to
 * the in-process decoder first; when that yields nothing, and for other names, one ffmpeg run
 * delivers samples through its standard output and tags through two text files in a temporary
 * folder. Those texts are then searched for the wanted keys, the container's before the stream's.
 * No state outlives a call.
 */
#include "Services/Fingerprint/AudioDecoder.h"

#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/ChildProcess.h"
#include "Services/Fingerprint/Fingerprinter.h"
#include "Services/Fingerprint/MpegAudio.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tunewright::AudioDecoder {
namespace {

/// A private folder for ffmpeg's metadata files, gone with the object.
class WorkFolder {
public:
  WorkFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tunewright-decode-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself and creates the folder for this user
    // alone, so the path is taken from the pattern only afterwards.
    if (!mkdtemp(pattern.data())) throw TunewrightError("no private temporary folder for decoding");
    path_ = pattern;
  }
  ~WorkFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// A file that cannot be opened reads as empty text, so its tags count as absent rather than
// failing the decoding.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string tag(const std::string& global, const std::string& stream, const std::string& key) {
  std::string value = text::trimmed(metadataValue(global, key));
  // A value of blanks alone is trimmed to nothing and so also gives way to the stream's tag.
  if (value.empty()) value = text::trimmed(metadataValue(stream, key));
  return text::replacingInvalidUtf8(value);
}

} // namespace

std::string metadataValue(const std::string& metadata, const std::string& key) {
  const std::string wanted = text::lowercased(key);
  std::string line;
  bool escaped = false;
  // Logical lines: an escaped line break continues the value.
  auto valueOf = [&](const std::string& logical) -> std::optional<std::string> {
    // Removes the escapes while splitting at the first bare '='; later ones belong to the value.
    // The line title=A\=B gives the name "title" and the value "A=B".
    std::string name, value;
    bool inValue = false, escape = false;
    for (char c : logical) {
      if (escape) {
        (inValue ? value : name) += c;
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '=' && !inValue) {
        inValue = true;
      } else {
        (inValue ? value : name) += c;
      }
    }
    if (!inValue || text::lowercased(name) != wanted) return std::nullopt;
    return value;
  };
  // Runs one step past the end, where a line break is assumed, so a last line without one is still
  // examined.
  for (size_t at = 0; at <= metadata.size(); ++at) {
    const char c = at < metadata.size() ? metadata[at] : '\n';
    if (c == '\n' && !escaped) {
      // Sections ("[CHAPTER]", "[STREAM]") follow the file's own tags.
      if (!line.empty() && line[0] == '[') return {};
      if (!line.empty() && line[0] != ';' && line[0] != '#')
        if (auto value = valueOf(line)) return *value;
      line.clear();
      continue;
    }
    // Only an odd run of backslashes escapes what follows: after two of them a line break ends the
    // line, after one it joins the value. The backslashes stay in the line for valueOf to resolve.
    escaped = c == '\\' && !escaped;
    line += c;
  }
  return {};
}

DecodedAudio decode(const std::filesystem::path& ffmpeg, const std::filesystem::path& file, double seconds,
                    const CancellationToken& cancel) {
  // The extension only picks what is tried first; an .mp3 that MpegAudio gives no audio for still
  // goes to ffmpeg.
  if (text::lowercased(file.extension().string()) == ".mp3")
    if (auto audio = MpegAudio::decode(file, seconds, cancel)) return std::move(*audio);
  return decodeWithFfmpeg(ffmpeg, file, seconds, cancel);
}

DecodedAudio decodeWithFfmpeg(const std::filesystem::path& ffmpeg, const std::filesystem::path& file, double seconds,
                              const CancellationToken& cancel) {
  if (access(ffmpeg.c_str(), X_OK) != 0) throw TunewrightError("ffmpeg is not installed");
  // Must live until both tag files are read, as its destructor deletes them.
  WorkFolder work;
  // One run writes three outputs: the container's tags, the first audio stream's tags and the
  // samples. ffmpeg applies options to the output named next, so the order of the arguments
  // matters; the time limit, for instance, concerns the samples alone.
  const auto global = work.path() / "global.txt", stream = work.path() / "stream.txt";
  // "file:" keeps a name that looks like an option or a protocol a file name.
  const std::vector<std::string> arguments = {"-nostdin",
                                              "-hide_banner",
                                              "-v",
                                              "error",
                                              "-i",
                                              "file:" + file.string(),
                                              "-f",
                                              "ffmetadata",
                                              "-y",
                                              global.string(),
                                              "-map_metadata",
                                              "0:s:a:0",
                                              "-f",
                                              "ffmetadata",
                                              "-y",
                                              stream.string(),
                                              "-map",
                                              "0:a:0",
                                              "-t",
                                              std::to_string(seconds),
                                              "-ac",
                                              "1",
                                              "-ar",
                                              std::to_string(Fingerprinter::frameSampleRate),
                                              "-f",
                                              "s16le",
                                              "pipe:1"};
  ChildProcess::Options options;
  options.timeout = std::chrono::milliseconds(120'000);
  options.cancel = cancel;
  const ChildProcess::Result result = ChildProcess::run(ffmpeg, arguments, options);
  // Output shorter than one sample counts as a failure even when ffmpeg reports success.
  if (!result.succeeded() || result.standardOutput.size() < sizeof(int16_t))
    throw TunewrightError(result.timedOut ? "decoding took too long" : "ffmpeg could not read it as audio");
  DecodedAudio audio;
  // The division drops an odd last byte: 5 bytes give 2 samples, and the copy below takes just 4.
  audio.samples.resize(result.standardOutput.size() / sizeof(int16_t));
  std::memcpy(audio.samples.data(), result.standardOutput.data(), audio.samples.size() * sizeof(int16_t));
  const std::string globalText = readText(global), streamText = readText(stream);
  audio.artist = tag(globalText, streamText, "artist");
  audio.title = tag(globalText, streamText, "title");
  return audio;
}

} // namespace tunewright::AudioDecoder
