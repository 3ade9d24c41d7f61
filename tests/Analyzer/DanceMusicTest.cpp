// The analysis of small synthetic pieces that each show one way dance music
// misled the analyser: the tempo octave of drum and bass, half-time dubstep
// and swung hip-hop, a kick drum's pitch taken for a note of the key, and a
// tempo given to music without a beat.
#include "Analyzer/Analysis.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

namespace tunewright::testing {
namespace {

constexpr int rate = 44100;
constexpr double pi = std::numbers::pi;

double midiHz(int note) { return 440 * std::pow(2.0, (note - 69) / 12.0); }

// A bar of sixteen steps: which steps sound each drum.
struct Pattern {
  std::vector<int> kick, snare, hats;
};

struct Piece {
  double bpm = 120;
  Pattern drums;
  double swing = 0;         ///< how late the off-beat eighths come, in sixteenths (the sixteenths half that)
  double kickHz = 50;       ///< where the kick's pitch settles
  double kickDecay = 9;     ///< how fast its ring dies, per second
  double chordLevel = 0.05; ///< each chord note's amplitude
  std::vector<std::vector<int>> chords = {}; ///< MIDI notes, one chord a bar
  double seconds = 15;
};

// A mono mix of the piece, written as stereo: synthetic kick (a falling
// sine), snare (noise over a 180 Hz body), hats (differenced noise) and
// organ-like chords (three harmonics each), the chord a bar long.
std::vector<float> render(const Piece& piece) {
  const size_t frames = static_cast<size_t>(piece.seconds * rate);
  std::vector<double> mix(frames, 0.0);
  const double sixteenth = 60.0 / piece.bpm / 4;
  std::minstd_rand random(11);
  const auto noise = [&] { return static_cast<double>(random()) / random.max() * 2 - 1; };
  const auto hit = [&](double at, auto&& voice, double length) {
    const size_t from = static_cast<size_t>(at * rate), to = std::min(frames, from + size_t(length * rate));
    for (size_t i = from; i < to; ++i) mix[i] += voice(static_cast<double>(i - from) / rate);
  };
  const size_t bars = static_cast<size_t>(piece.seconds / (16 * sixteenth)) + 1;
  for (size_t bar = 0; bar < bars; ++bar) {
    const double start = static_cast<double>(bar) * 16 * sixteenth;
    const auto when = [&](int step) {
      return start + (step + (step % 4 == 2 ? piece.swing : step % 2 ? piece.swing / 2 : 0)) * sixteenth;
    };
    for (int step : piece.drums.kick)
      hit(
          when(step),
          [&](double t) {
            const double sweep = piece.kickHz + 4 * piece.kickHz * std::exp(-t * 40);
            return 0.8 * std::exp(-t * piece.kickDecay) * std::sin(2 * pi * sweep * t);
          },
          0.4);
    for (int step : piece.drums.snare)
      hit(
          when(step), [&](double t) { return std::exp(-t * 18) * (0.35 * noise() + 0.3 * std::sin(2 * pi * 180 * t)); },
          0.25);
    double previous = 0;
    for (int step : piece.drums.hats)
      hit(
          when(step),
          [&](double t) {
            const double value = noise(), high = value - previous;
            previous = value;
            return 0.12 * std::exp(-t * 70) * high;
          },
          0.08);
    if (piece.chords.empty()) continue;
    const auto& chord = piece.chords[bar % piece.chords.size()];
    hit(
        start,
        [&](double t) {
          double value = 0;
          for (int note : chord)
            for (int harmonic = 1; harmonic <= 3; ++harmonic)
              value += piece.chordLevel / harmonic * std::sin(2 * pi * midiHz(note) * harmonic * t);
          return value * std::min(1.0, t * 50);
        },
        16 * sixteenth);
  }
  std::vector<float> stereo(2 * frames);
  for (size_t i = 0; i < frames; ++i) stereo[2 * i] = stereo[2 * i + 1] = static_cast<float>(mix[i]);
  return stereo;
}

analyzer::Analysis analyse(const Piece& piece) {
  std::istringstream in(wav::file(render(piece)));
  return analyzer::analyse(in);
}

// C major: I, IV, V, I with the root in the bass.
const std::vector<std::vector<int>> inC = {{48, 60, 64, 67}, {53, 60, 65, 69}, {55, 59, 62, 67}, {48, 60, 64, 67}};
// A minor: i, VI, iv, i.
const std::vector<std::vector<int>> inAMinor = {{45, 57, 60, 64}, {41, 57, 60, 65}, {50, 57, 62, 65}, {45, 57, 60, 64}};

struct TempoCase {
  const char* name;
  Piece piece;
  double expected;
};
void PrintTo(const TempoCase& row, std::ostream* out) { *out << row.name; }

class TempoOctaveTest : public ::testing::TestWithParam<TempoCase> {};

TEST_P(TempoOctaveTest, IsTheOneADjCounts) {
  const auto analysis = analyse(GetParam().piece);
  EXPECT_NEAR(analysis.bpm, GetParam().expected, GetParam().expected * 0.02);
}

const Pattern fourToTheFloor{{0, 4, 8, 12}, {4, 12}, {2, 6, 10, 14}};
// Kick on one and the "and" of three, snare on two and four, eighth-note hats.
const Pattern twoStep{{0, 10}, {4, 12}, {0, 2, 4, 6, 8, 10, 12, 14}};
// Kick on one, snare on three, nothing else: the bar feels half as fast as it counts.
const Pattern halfTime{{0}, {8}, {}};
const Pattern boomBap{{0, 7, 10}, {4, 12}, {0, 2, 4, 6, 8, 10, 12, 14}};

INSTANTIATE_TEST_SUITE_P(
    DanceMusic, TempoOctaveTest,
    ::testing::Values(TempoCase{"house", {.bpm = 124, .drums = fourToTheFloor, .chords = inAMinor}, 124},
                      TempoCase{"drum_and_bass", {.bpm = 174, .drums = twoStep, .chords = inAMinor}, 174},
                      // Hardcore: a kick on every beat and quiet off-beats, not half of it.
                      TempoCase{
                          "fast_four_to_the_floor", {.bpm = 170, .drums = fourToTheFloor, .chords = inAMinor}, 170},
                      TempoCase{"half_time_dubstep", {.bpm = 140, .drums = halfTime, .chords = inAMinor}, 140},
                      // Swung eighths put the hats late: no pulse at twice the tempo.
                      TempoCase{"swung_hip_hop", {.bpm = 90, .drums = boomBap, .swing = 0.6, .chords = inC}, 90}),
    [](const auto& row) { return std::string(row.param.name); });

struct KickCase {
  const char* name;
  double kickHz;
  const std::vector<std::vector<int>>* chords;
  const char* key;
};
void PrintTo(const KickCase& row, std::ostream* out) { *out << row.name; }

class KickDrumTest : public ::testing::TestWithParam<KickCase> {};

// A loud kick ringing on every beat, pitched where kick drums sit (80-110 Hz),
// over quiet chords: its pitch is not a note of the key.
TEST_P(KickDrumTest, DoesNotPullTheKey) {
  const auto analysis = analyse({.bpm = 124,
                                 .drums = fourToTheFloor,
                                 .kickHz = GetParam().kickHz,
                                 .kickDecay = 3,
                                 .chordLevel = 0.015,
                                 .chords = *GetParam().chords});
  EXPECT_EQ(analysis.key.key + " " + analysis.key.scale, GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(PitchedKicks, KickDrumTest,
                         ::testing::Values(KickCase{"F_under_C_major", 87.3, &inC, "C major"},
                                           KickCase{"F_sharp_under_A_minor", 92.5, &inAMinor, "A minor"},
                                           KickCase{"A_flat_under_C_major", 103.8, &inC, "C major"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AnalyzerKey, NoiseHasNeitherKeyNorTempo) {
  std::minstd_rand random(3);
  std::vector<float> hiss(2 * 15 * rate);
  for (float& sample : hiss) sample = 0.2f * (static_cast<float>(random()) / static_cast<float>(random.max()) - 0.5f);
  std::istringstream in(wav::file(hiss));
  const auto analysis = analyzer::analyse(in);
  EXPECT_EQ(analysis.bpm, 0);
  EXPECT_EQ(analysis.key.key, "") << analysis.key.strength;
  EXPECT_EQ(analysis.key.scale, "");
}

TEST(AnalyzerTempo, AHeldChordHasNoTempoButKeepsItsKey) {
  // A bar longer than the piece: the chord is struck once and held.
  const auto analysis = analyse({.bpm = 15, .chords = {{45, 57, 60, 64}}});
  EXPECT_EQ(analysis.bpm, 0);
  EXPECT_EQ(analysis.key.key + " " + analysis.key.scale, "A minor");
}

} // namespace
} // namespace tunewright::testing
