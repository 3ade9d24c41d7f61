/*
 * Compares the text from AIPrompt::userPrompt with the exact wording expected. One test fixes the
 * whole prompt for the sample track; the others cover the optional library list, empty fields and
 * number formatting by looking at the parts that change. Any edit to the wording must therefore be
 * repeated here.
 */
#include "Services/AI/Prompt.h"

#include "AnswerSamples.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace tunewright {
namespace {

TEST(Prompt, LibraryChoicesAreListedBeforeTheSubmitLine) {
  // The second choice has no key or genre. Its line must say "key unknown" and leave the genre out
  // altogether.
  std::vector<Recommendation> choices(2);
  choices[0].artist = "Eric Prydz";
  choices[0].song = "Opus";
  choices[0].bpm = 126;
  choices[0].key = "8A";
  choices[0].genre = "Progressive House";
  choices[1].artist = "Lane 8";
  choices[1].song = "Fingerprint";
  choices[1].bpm = 128.5;
  const std::string prompt = AIPrompt::userPrompt(testing::sampleTrack(), "Mixxx", 10, 5, choices);
  const std::string plain = AIPrompt::userPrompt(testing::sampleTrack(), "Mixxx", 10, 5);
  const std::string list =
      "The DJ prefers tracks from their own library. Choose the recommendations from these library tracks, which fit "
      "by key and tempo and are listed best first; copy artist and title exactly as listed, and add other real songs "
      "only if fewer than 5 of them suit the set:\n"
      "1. Eric Prydz - Opus (126.00 BPM, key 8A, Progressive House)\n"
      "2. Lane 8 - Fingerprint (128.50 BPM, key unknown)\n"
      "\n";
  const size_t submit = plain.find("Submit playbackDetected");
  // Without this stop, a missing submit line would make the second substr below throw.
  ASSERT_NE(submit, std::string::npos);
  // Splicing the list into the plain prompt shows that the library choices add this block and
  // change nothing else.
  EXPECT_EQ(prompt, plain.substr(0, submit) + list + plain.substr(submit));
}

TEST(Prompt, IsTheFixedTextWithTheTrackInserted) {
  const std::string expected =
      "The currently playing track was verified through the macOS system media session.\n"
      "\n"
      "Current track:\n"
      "- Song: Strobe\n"
      "- Artist: deadmau5\n"
      "- Album: For Lack of a Better Name\n"
      "- BPM: 128.00\n"
      "- Key: A minor\n"
      "- Genre: Progressive House\n"
      "- Energy: 72/100\n"
      "- Audio/source notes: Essentia: 127.9 BPM\n"
      "- Source application: Mixxx (deck 1)\n"
      "\n"
      "Recommend exactly 10 real songs for the next DJ mix. Never recommend the current track. Prioritize similar "
      "BPM (normally within +/- 12 BPM unless half/double time is appropriate), compatible Camelot key, related genre "
      "and mood, suitable energy progression, phrasing, and overall set flow. Do not invent facts about the current "
      "track when a field is empty or zero.\n"
      "\n"
      "Submit playbackDetected=true, playbackEvidence=\"macOS system media session reports Playing\", the supplied "
      "current track, and exactly 10 ranked recommendations through the required tool.";
  // The tolerance 12.9 must appear as 12, and the application name with its brackets unchanged.
  // The track's confidence of 80 appears nowhere in the expected text.
  EXPECT_EQ(AIPrompt::userPrompt(testing::sampleTrack(), "Mixxx (deck 1)", 12.9, 10), expected);
  EXPECT_EQ(AIPrompt::systemText,
            "You are an expert DJ and music-metadata analyst. Always finish by calling the required result tool.");
}

TEST(Prompt, EmptyFieldsLeaveNothingAfterTheirLabelAndFieldsAreNotTrimmed) {
  TrackMetadata track;
  track.song = " Spaced Song ";
  track.artist = "Artist";
  const std::string prompt = AIPrompt::userPrompt(track, "", 10.0, 5);
  // The song line has two spaces after its label, one from the label and one from the untrimmed
  // title. Starting each pattern with a line break ties it to the start of a line.
  for (const char* line : {"\n- Song:  Spaced Song \n", "\n- Album: \n", "\n- BPM: 0.00\n", "\n- Key: \n",
                           "\n- Genre: \n", "\n- Energy: 0/100\n", "\n- Audio/source notes: \n",
                           "\n- Source application: \n\n", "Recommend exactly 5 real songs", "exactly 5 ranked"})
    EXPECT_NE(prompt.find(line), std::string::npos) << line;
  EXPECT_EQ(prompt.back(), '.');
  // An opening brace would point to a format placeholder left in the text.
  EXPECT_EQ(prompt.find('{'), std::string::npos);
}

TEST(Prompt, FormatsBpmWithTwoDecimalsAndTruncatesTheTolerance) {
  struct Case {
    double bpm;
    double tolerance;
    const char* bpmLine;
    const char* toleranceText;
  };
  // Tempo is rounded and tolerance is cut: 174.999 prints as 175.00, but 12.9 as 12. Converting
  // NaN or 1e300 straight to an integer is undefined in C++, so the expected results are fixed as
  // 0 and the largest 64-bit value.
  const Case cases[] = {
      {128, 10.0, "- BPM: 128.00\n", "+/- 10 BPM"},
      {127.456, 1.0, "- BPM: 127.46\n", "+/- 1 BPM"},
      {0, 30.0, "- BPM: 0.00\n", "+/- 30 BPM"},
      {174.999, 12.9, "- BPM: 175.00\n", "+/- 12 BPM"},
      {std::nan(""), std::nan(""), "- BPM: nan\n", "+/- 0 BPM"},
      {std::numeric_limits<double>::infinity(), 1e300, "- BPM: inf\n", "+/- 9223372036854775807 BPM"},
  };
  // A locale with a decimal comma must not change the prompt.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // If the German locale is not installed, setlocale returns null and changes nothing, so the
  // cases run in the locale already set.
  for (const auto& c : cases) {
    TrackMetadata track = testing::sampleTrack();
    track.bpm = c.bpm;
    const std::string prompt = AIPrompt::userPrompt(track, "Mixxx", c.tolerance, 10);
    EXPECT_NE(prompt.find(c.bpmLine), std::string::npos) << c.bpmLine;
    EXPECT_NE(prompt.find(c.toleranceText), std::string::npos) << c.toleranceText;
  }
  // The locale belongs to the whole process and would leak into later tests. The loop uses EXPECT,
  // not ASSERT, so a failed case still reaches this reset.
  if (previous) std::setlocale(LC_NUMERIC, "C");
}

} // namespace
} // namespace tunewright
