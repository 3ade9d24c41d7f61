/*
 * Rates how one track follows another. Key text is first reduced to a number and letter, which are
 * then compared as places on a twelve-step wheel; tempo is judged separately, from the two speeds
 * alone.
 */
#include "Services/Library/HarmonicFit.h"

#include "Services/Audio/CamelotKey.h"

#include <cmath>
#include <string>

namespace tunewright::HarmonicFit {

namespace {

// "1A" to "12B" exactly, upper case.
std::optional<Camelot> plainCode(std::string_view code) {
  if (code.size() < 2 || code.size() > 3) return std::nullopt;
  const char letter = code.back();
  if (letter != 'A' && letter != 'B') return std::nullopt;
  int number = 0;
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    if (code[i] < '0' || code[i] > '9') return std::nullopt;
    number = number * 10 + (code[i] - '0');
  }
  // The test for a leading zero rejects "01A", which would otherwise pass as 1A.
  if (number < 1 || number > 12 || code[0] == '0') return std::nullopt;
  return Camelot{number, letter};
}

} // namespace

std::optional<Camelot> camelot(std::string_view key) {
  // Library keys are codes already; only other forms need the full conversion.
  if (auto plain = plainCode(key)) return plain;
  // Checking the converted text again turns any result that is not a code into none.
  return plainCode(CamelotKey::toCamelot(key));
}

KeyFit keyFit(Camelot current, Camelot next) {
  if (current == next) return KeyFit::same;
  if (current.letter == next.letter) {
    // Adding 12 keeps the remainder from going negative: 12 to 1 gives 1, and 1 to 12 gives 11,
    // both neighbours.
    const int step = (next.number - current.number + 12) % 12;
    if (step == 1 || step == 11) return KeyFit::adjacent;
    return KeyFit::none;
  }
  return current.number == next.number ? KeyFit::relative : KeyFit::none;
}

TempoFit tempoFit(double current, double next) {
  TempoFit best{1, next - current};
  for (double factor : {0.5, 2.0}) {
    const double delta = next * factor - current;
    // The strict comparison lets normal speed win a tie. For 87 followed by 172, half time gives
    // 86 and the result is {0.5, -1}.
    if (std::abs(delta) < std::abs(best.delta)) best = {factor, delta};
  }
  return best;
}

} // namespace tunewright::HarmonicFit
