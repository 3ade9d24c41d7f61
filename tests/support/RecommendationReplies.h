#pragma once

#include "Models/Models.h"

#include <cstdint>
#include <string>

namespace tunewright::testing {

/// A well-formed analysis with `count` recommendations, as a model would send it.
Analysis sampleAnalysis(int64_t count);

/// An OpenAI Responses API answer whose one function call carries `analysis`.
std::string openAIReply(const Analysis& analysis);

/// A Messages API answer whose one tool_use block carries `analysis`.
std::string tinkerReply(const Analysis& analysis);

} // namespace tunewright::testing
