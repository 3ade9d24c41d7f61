#pragma once

#include "Models/Models.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

/// An OpenAI Chat Completions answer, as OpenAI-compatible servers send it:
/// the first submit_dj_analysis call in choices[0].message.tool_calls whose
/// arguments decode (JSON text, or the object itself), else the analysis
/// written in the message's content (found as parseAnalysisContent finds it),
/// for servers that ignore tools. Small local models' slips are mended before
/// decoding: a missing field is empty or 0, a number written as text is the
/// number, a fraction for an integer is rounded, playback not said is playback
/// when recommendations came. An error answer ({"error": {"message"}}, {"error": "..."},
/// {"object": "error", "message"}) fails with the server's message; an answer
/// cut off at its length limit or written without the JSON says so.
Analysis parseChatCompletionsResponse(std::string_view data, int64_t recommendationCount);

/// An analysis a model wrote as text: after a reasoning part closed by
/// </think>, in the first fenced block if there is one, from its first "{" to
/// its last "}". Not validated. TunewrightError "no valid recommendation JSON
/// object found" otherwise.
Analysis parseAnalysisContent(std::string_view text);

/// The model names of a GET /models answer ({"data": [{"id": ...}]}), in the
/// server's order, each one plain line of at most 200 bytes, 500 at most.
/// TunewrightError when the answer is not such a list or is an error answer.
std::vector<std::string> parseModelList(std::string_view data);

/// What a chat completion's first choice said, as one plain line of at most
/// about 120 bytes (a reasoning part left out); empty when it said nothing.
std::string completionText(std::string_view data);

/// The provider's own message in an error answer ({"error": {"message": ...}},
/// {"error": "..."} or {"object": "error", "message": ...}), trimmed, without control characters and at most about 300
/// bytes; empty when the body holds none.
std::string providerErrorMessage(std::string_view body);

/// An analysis written as JSON text, maybe inside Markdown code fences; not
/// validated. The whole text must be the one object.
Analysis parseAnalysisText(std::string_view text);

} // namespace tunewright
