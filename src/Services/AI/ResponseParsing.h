#pragma once

#include "Models/Models.h"

#include <cstdint>
#include <string_view>

/// Readers of the providers' answers. Each finds the submit_dj_analysis tool
/// call, decodes it as an Analysis and validates it against the model's own
/// current track with `recommendationCount`. Failures: JsonError from the
/// record decoder (with its own wording), TunewrightError (code 1) with the
/// reader's fixed messages, a sentence for an answer that is not JSON, or the
/// provider's own error message as plain text. Stateless and thread-safe.
namespace tunewright {

/// An OpenAI Responses API answer: the first "function_call" output item whose
/// arguments decode wins.
Analysis parseOpenAIResponse(std::string_view data, int64_t recommendationCount);

/// A Messages API answer: the first matching "tool_use" block, else the
/// analysis written as text across the content blocks.
Analysis parseTinkerResponse(std::string_view data, int64_t recommendationCount);

/// The provider's own message in an error answer ({"error": {"message": ...}}),
/// trimmed, without control characters and at most about 300 bytes; empty when
/// the body holds none.
std::string providerErrorMessage(std::string_view body);

/// An analysis written as JSON text, maybe inside Markdown code fences; not
/// validated. The whole text must be the one object.
Analysis parseAnalysisText(std::string_view text);

} // namespace tunewright
