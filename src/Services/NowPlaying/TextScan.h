#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Small strict parsers for the texts readers get from other programs.
namespace tunewright::scan {

enum class Empty { keep, drop };

/// Splits at every occurrence of `separator` (non-empty).
std::vector<std::string> split(std::string_view s, std::string_view separator, Empty empty);

/// A plain decimal number: optional sign, digits with an optional fraction,
/// optional exponent, nothing before or after. Non-finite results (and
/// "inf"/"nan" texts) are refused, so no reader hands on an unencodable value.
std::optional<double> parseDouble(std::string_view s);

/// Optional "+" or "-", then digits only, within the type's range.
std::optional<int64_t> parseInt64(std::string_view s);
std::optional<int32_t> parseInt32(std::string_view s);

} // namespace tunewright::scan
