#pragma once

#include <optional>
#include <string_view>

/// How well a track follows another by key (the Camelot wheel) and by tempo.
namespace tunewright::HarmonicFit {

/// A Camelot code: 1 to 12 and A (minor) or B (major).
struct Camelot {
  int number = 0;
  char letter = 0;

  bool operator==(const Camelot&) const = default;
};

/// Any written form of a key (through CamelotKey), or none.
std::optional<Camelot> camelot(std::string_view key);

/// Best first: the same code, one step round the wheel, the relative major or
/// minor; anything else does not mix.
enum class KeyFit { same, adjacent, relative, none };

KeyFit keyFit(Camelot current, Camelot next);

/// A tempo as played next to another: at its own speed, or counted at half or
/// double time when that lands closer.
struct TempoFit {
  double factor = 1; ///< 1, 0.5 (half time) or 2 (double time)
  double delta = 0;  ///< the counted tempo minus the current one
};

/// How `next` is counted against `current` (both above 0).
TempoFit tempoFit(double current, double next);

} // namespace tunewright::HarmonicFit
