#pragma once

#include "Models/Models.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace tunewright::testing {

/// A well-formed analysis with `count` recommendations, as a model would send it.
Analysis sampleAnalysis(int64_t count);

/// An OpenAI Responses API answer whose one function call carries `analysis`.
std::string openAIReply(const Analysis& analysis);

/// A Messages API answer whose one tool_use block carries `analysis`.
std::string tinkerReply(const Analysis& analysis);

/// How an OpenAI-compatible server hands the analysis back.
enum class ChatForm {
  toolCall,       ///< tool_calls[0].function.arguments as JSON text (OpenAI, OpenRouter, Ollama's /v1)
  toolCallObject, ///< the arguments as an object, as some local servers send them
  fencedContent,  ///< no tool call: a sentence and the JSON in a fenced block (llama.cpp without tools)
  thinkingContent ///< no tool call: a reasoning part, then the bare JSON (reasoning models)
};

/// A Chat Completions answer carrying `analysis` in `form`.
std::string chatReply(const Analysis& analysis, ChatForm form = ChatForm::toolCall);

/// A Chat Completions answer whose first choice has `message` and `finishReason`.
std::string chatCompletion(const nlohmann::json& message, const std::string& finishReason = "stop");

} // namespace tunewright::testing
