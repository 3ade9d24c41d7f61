#pragma once

#include "Models/Json.h"
#include "Models/Models.h"

#include <string>

/// Provider answers in the shapes the real APIs send, for the AI tests.
namespace tunewright::testing {

TrackMetadata sampleTrack();

/// A valid analysis object as the model writes it, with `count` recommendations.
nlohmann::json analysisJson(int count);

/// A Responses API answer: a reasoning item, a message item, then one
/// function_call per given arguments text, in order.
std::string openAIAnswer(const std::vector<std::string>& functionArguments);

/// A Messages API answer whose content is the given blocks.
std::string tinkerAnswer(const std::vector<nlohmann::json>& contentBlocks);
nlohmann::json textBlock(const std::string& text);
nlohmann::json toolUseBlock(const nlohmann::json& input);

} // namespace tunewright::testing
