#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tunewright::linux_desktop {

/// A 32-bit integer written whole (a sign allowed, a plus sign too, as a
/// tool's output may hold one); none for anything else.
inline std::optional<int32_t> wholeNumber(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || (text.front() == '+' && digits.front() == '-')) return std::nullopt;
  int32_t value = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || stop != digits.data() + digits.size()) return std::nullopt;
  return value;
}

} // namespace tunewright::linux_desktop
