/*
 * Trims and lower-cases names before testing the suffix, so " Mixxx.App " is matched as "mixxx".
 */
#include "Platform/ProcessTable.h"

#include "Models/Text.h"

namespace tunewright {

std::string ProcessTable::programName(std::string_view name) {
  std::string normalized = text::lowercased(text::trimmed(name));
  if (text::endsWith(normalized, ".app")) normalized.resize(normalized.size() - 4);
  return normalized;
}

} // namespace tunewright
