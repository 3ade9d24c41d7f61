/*
 * Builds fixed model answers: sampleAnalysis() fills an analysis with constant values, and the
 * reply functions turn one into JSON and wrap it in an API's envelope. The chat forms share
 * chatCompletion() for the envelope, while chatReply() decides where in the message the analysis
 * sits. Equal input gives equal text, as no clock or random source is involved.
 */
#include "support/RecommendationReplies.h"

#include "Models/Json.h"

namespace tunewright::testing {

Analysis sampleAnalysis(int64_t count) {
  Analysis analysis;
  analysis.playbackDetected = true;
  analysis.playbackEvidence = "the deck is playing";
  analysis.currentTrack = {"Model Song", "Model Artist", "", 124, "8A", "House", 6, "", 90};
  // Numbering starts at 1, so a count of 2 gives "Next 1" and "Next 2"; zero or less leaves the
  // list empty.
  for (int64_t i = 1; i <= count; ++i) {
    Recommendation next;
    next.song = "Next " + std::to_string(i);
    next.artist = "Artist " + std::to_string(i);
    next.bpm = 124;
    next.key = "9A";
    next.genre = "House";
    next.energy = 7;
    next.compatibilityScore = 90;
    next.explanation = "keeps the groove";
    analysis.recommendations.push_back(next);
  }
  return analysis;
}

std::string openAIReply(const Analysis& analysis) {
  // The arguments are written to text first and so end up as a JSON string inside the JSON;
  // tinkerReply() nests the object itself.
  json::Value call = {
      {"type", "function_call"}, {"name", "submit_dj_analysis"}, {"arguments", json::write(json::toJson(analysis))}};
  json::Value reply = {{"id", "resp_1"}, {"output", json::Value::array({call})}};
  return json::write(reply);
}

std::string tinkerReply(const Analysis& analysis) {
  json::Value block = {{"type", "tool_use"}, {"name", "submit_dj_analysis"}, {"input", json::toJson(analysis)}};
  json::Value reply = {{"id", "msg_1"}, {"content", json::Value::array({block})}};
  return json::write(reply);
}

std::string chatCompletion(const nlohmann::json& message, const std::string& finishReason) {
  nlohmann::json choice = {{"index", 0}, {"message", message}, {"finish_reason", finishReason}};
  nlohmann::json reply = {{"id", "chatcmpl-1"},
                          {"object", "chat.completion"},
                          {"created", 1767441600},
                          {"model", "llama3.2"},
                          {"choices", nlohmann::json::array({choice})},
                          {"usage", {{"prompt_tokens", 900}, {"completion_tokens", 700}, {"total_tokens", 1600}}}};
  return reply.dump();
}

std::string chatReply(const Analysis& analysis, ChatForm form) {
  const std::string arguments = json::write(json::toJson(analysis));
  // The content stays null for both tool call forms and is replaced by text in the others.
  nlohmann::json message = {{"role", "assistant"}, {"content", nullptr}};
  switch (form) {
  case ChatForm::toolCall:
  case ChatForm::toolCallObject: {
    nlohmann::json function = {{"name", "submit_dj_analysis"}};
    // Wrapping the text keeps it as one JSON string, while parse() turns it back into an object.
    function["arguments"] = form == ChatForm::toolCall ? nlohmann::json(arguments) : nlohmann::json::parse(arguments);
    message["tool_calls"] = nlohmann::json::array({{{"id", "call_1"}, {"type", "function"}, {"function", function}}});
    return chatCompletion(message, "tool_calls");
  }
  case ChatForm::fencedContent:
    message["content"] = "Here are the next tracks for your set:\n\n```json\n" + arguments + "\n```\nEnjoy the mix!";
    break;
  case ChatForm::thinkingContent:
    // The braces around "keys" are not JSON, so a reader that starts at the first "{" fails on
    // this form.
    message["content"] = "<think>The deck plays house at 124 BPM; {keys} matter.</think>\n" + arguments;
    break;
  }
  return chatCompletion(message);
}

} // namespace tunewright::testing
