// Track texts in the prompt: whatever a title, an artist or a note holds,
// dataText makes it one trimmed line without control characters within its
// bound, and the prompt keeps one data block whose every line is one field
// or one track.
#include "FuzzCheck.h"

#include "Models/Text.h"
#include "Services/AI/Prompt.h"

#include <string>
#include <vector>

using namespace tunewright;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool isDataLine(const std::string& line) {
  if (line.empty() || line == "Current track:" || line.starts_with("- ")) return true;
  if (line == "Library tracks that fit by key and tempo, best first:") return true;
  const size_t dot = line.find(". ");
  return dot != std::string::npos && dot > 0 && line.find_first_not_of("0123456789") == dot;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  for (size_t limit : {size_t{1}, size_t{7}, size_t{300}}) {
    const std::string line = AIPrompt::dataText(bytes, limit);
    FUZZ_REQUIRE(line.size() <= limit + 3, line);
    FUZZ_REQUIRE(text::isValidUtf8(line), line);
    FUZZ_REQUIRE(text::trimmed(line) == line, line);
    for (unsigned char c : line) FUZZ_REQUIRE(c >= 0x20 && c != 0x7F, line);
    FUZZ_REQUIRE(line.find("\u2028") == std::string::npos && line.find("\u2029") == std::string::npos, line);
  }

  // The input, cut in pieces at its zero bytes, fills the track's texts and the library's rows.
  std::vector<std::string> pieces(1);
  for (char c : bytes) {
    if (c == '\0')
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  auto piece = [&](size_t i) { return pieces[i % pieces.size()]; };
  TrackMetadata current{piece(0), piece(1), piece(2), 128, piece(3), piece(4), 70, piece(5), 100};
  std::vector<Recommendation> choices;
  for (size_t i = 0; i < pieces.size() && i < 200; ++i)
    choices.push_back(Recommendation{piece(i), piece(i + 1), "", 126, piece(i + 2), piece(i + 3), 0, 90, "", {}});
  const std::string prompt = AIPrompt::userPrompt(current, piece(6), 10, 5, choices);
  FUZZ_REQUIRE(prompt.size() < 32'000, "the whole prompt is bounded");
  const auto lines = linesOf(prompt);
  size_t begins = 0, ends = 0;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line == "BEGIN TRACK DATA")
      ++begins, inside = true;
    else if (line == "END TRACK DATA")
      ++ends, inside = false;
    else if (inside)
      FUZZ_REQUIRE(isDataLine(line), line);
  }
  FUZZ_REQUIRE(begins == 1 && ends == 1, "one data block");
  return 0;
}
