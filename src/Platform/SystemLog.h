#pragma once

#include <string_view>

namespace tunewright::SystemLog {

/// One plain line to the system log, beginning with the product word.
void line(std::string_view text);

} // namespace tunewright::SystemLog
