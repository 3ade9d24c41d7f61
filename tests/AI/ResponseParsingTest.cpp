/*
 * Feeds answer bodies to the parsers and checks either the decoded Analysis or the exact failure
 * message. Each provider has its own reader with its own tolerance: the OpenAI reader skips calls
 * that do not decode, the Tinker reader commits to the first tool block with input, and the chat
 * completions reader also mends types and searches the message's text. failureOf turns the thrown
 * error into text, so that tables of bodies and messages can be run through a reader. Further
 * tests cover provider error messages, model lists and short completions. The last ones send
 * broken, deeply nested and very large answers through the readers.
 */
#include "Services/AI/ResponseParsing.h"

#include "AnswerSamples.h"
#include "Models/TunewrightError.h"
#include "support/RecommendationReplies.h"

#include <gtest/gtest.h>

#include <functional>

namespace tunewright {
namespace {

using testing::analysisJson;
using testing::openAIAnswer;
using testing::textBlock;
using testing::tinkerAnswer;
using testing::toolUseBlock;
using Reader = std::function<Analysis(std::string_view, int64_t)>;

/// The message an answer fails with, "JsonError: ..." for the parser's and decoder's own errors.
std::string failureOf(const Reader& read, const std::string& body, int64_t count = 3) {
  // Only these two types are turned into text. Any other exception leaves this function and fails
  // the calling test, which the tests with broken input rely on. The default count of 3 is the
  // "expected 3" in the messages below.
  try {
    read(body, count);
  } catch (const TunewrightError& error) {
    return error.what();
  } catch (const JsonError& error) {
    return std::string("JsonError: ") + error.what();
  }
  return "no failure";
}

bool isJsonError(const std::string& failure) { return failure.starts_with("JsonError: "); }

TEST(OpenAIReader, ReadsTheFunctionCallAmongReasoningAndMessageItems) {
  const Analysis analysis = parseOpenAIResponse(openAIAnswer({analysisJson(3).dump()}), 3);
  EXPECT_TRUE(analysis.playbackDetected);
  // The reader hands on the track as the model wrote it; putting the supplied track in its place
  // is not done at this level.
  EXPECT_EQ(analysis.currentTrack.song, "Model's Song");
  EXPECT_EQ(analysis.currentTrack.key, "8A"); // validated once already
  ASSERT_EQ(analysis.recommendations.size(), 3u);
  EXPECT_EQ(analysis.recommendations[2].song, "Song 3");
  EXPECT_EQ(analysis.recommendations[2].key, "7B");
}

TEST(OpenAIReader, SkipsCallsThatDoNotDecodeButStopsAtTheFirstThatDoes) {
  // The first arguments are not JSON, and the second are JSON but lack the recommendations. Both
  // are passed over, and the third call gives the three recommendations.
  const Analysis second =
      parseOpenAIResponse(openAIAnswer({"{not json", R"({"playbackDetected":true})", analysisJson(3).dump()}), 3);
  EXPECT_EQ(second.recommendations.size(), 3u);
  // The first that decodes is the answer, also when it has fewer recommendations than asked for.
  EXPECT_EQ(
      parseOpenAIResponse(openAIAnswer({analysisJson(2).dump(), analysisJson(3).dump()}), 3).recommendations.size(),
      2u);
  // An empty list still decodes, so it ends the search: the count check fails on it even though
  // the next call holds three recommendations.
  EXPECT_EQ(failureOf(parseOpenAIResponse, openAIAnswer({analysisJson(0).dump(), analysisJson(3).dump()})),
            "AI returned 0 recommendations; expected 3");
}

TEST(OpenAIReader, FailsWithItsMessages) {
  auto withOutput = [](const std::string& output) { return R"({"id":"resp_1","output":)" + output + "}"; };
  const std::string wrongName = withOutput(R"([{"type":"function_call","name":"other_tool","arguments":"{}"}])");
  struct Case {
    std::string body;
    std::string failure;
  };
  // Only an error object whose message is a string speaks for itself; null, plain text or a number
  // there leads to the general message. A body that is JSON but no object is "invalid OpenAI
  // response". Arguments must be a string holding JSON, so the case with an object in their place
  // counts as no answer.
  const Case cases[] = {
      {"[]", "invalid OpenAI response"},
      {"\"text\"", "invalid OpenAI response"},
      {R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})",
       "Incorrect API key provided"},
      {R"({"error":null,"output":[]})", "OpenAI did not return structured recommendations"},
      {R"({"error":"flat","output":[]})", "OpenAI did not return structured recommendations"},
      {R"({"error":{"message":42}})", "OpenAI did not return structured recommendations"},
      {R"({"id":"resp_1"})", "OpenAI did not return structured recommendations"},
      {withOutput(R"({"type":"function_call"})"), "OpenAI did not return structured recommendations"},
      {withOutput(R"([1, {"type":"function_call"}])"), "OpenAI did not return structured recommendations"},
      {wrongName, "OpenAI did not return structured recommendations"},
      {withOutput(R"([{"type":"function_call","name":"submit_dj_analysis","arguments":{"playbackDetected":true}}])"),
       "OpenAI did not return structured recommendations"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(parseOpenAIResponse, c.body), c.failure) << c.body;
  // A body that cannot be parsed at all, such as a proxy's HTML page, gets a message of its own
  // instead of the parser's error.
  EXPECT_EQ(failureOf(parseOpenAIResponse, "<html>Bad Gateway</html>"), "OpenAI sent an answer that is not JSON.");
}

TEST(ProviderErrors, TheProvidersOwnMessageAsOneLineOfPlainText) {
  // Three shapes give a message: an object with a message under "error", a string under "error",
  // and a top-level message when "object" is "error". All else gives an empty string and no
  // exception, so this can be called on a body of unknown form. Blanks at the ends are trimmed and
  // line breaks become a space, but other control characters are replaced by U+FFFD, unlike in the
  // prompt's dataText.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"error":{"message":"Incorrect API key provided: sk-abc***","type":"invalid_request_error"}})",
       "Incorrect API key provided: sk-abc***"},
      {R"({"type":"error","error":{"type":"overloaded_error","message":"  Overloaded\r\n"}})", "Overloaded"},
      {R"({"error":{"message":"two\nlines \u001b]0;title\u0007"}})", "two lines \xEF\xBF\xBD]0;title\xEF\xBF\xBD"},
      {R"({"error":{"message":42}})", ""},
      {R"({"error":"model 'llama3' not found, try pulling it first"})",
       "model 'llama3' not found, try pulling it first"},
      {R"({"object":"error","message":"The model `qwen` does not exist.","code":404})",
       "The model `qwen` does not exist."},
      {R"({"message":"not an error object"})", ""},
      {R"({"error":"  "})", ""},
      {R"([{"error":{"message":"in an array"}}])", ""},
      {"<html>502 Bad Gateway</html>", ""},
      {"", ""},
  };
  for (const auto& [body, message] : cases) EXPECT_EQ(providerErrorMessage(body), message) << body;
  // A long message is cut at a whole character.
  const std::string long_ = providerErrorMessage(R"({"error":{"message":")" + std::string(299, 'x') + "\u00e9tude" +
                                                 std::string(1000, 'y') + R"("}})");
  // The é takes bytes 300 and 301. It is dropped whole, which leaves the 299 x's and the ellipsis.
  EXPECT_EQ(long_, std::string(299, 'x') + "\u2026");
}

TEST(TinkerReader, PrefersTheToolUseBlockWhereverItStands) {
  nlohmann::json otherAnalysis = analysisJson(3);
  // Both blocks hold a valid analysis, so the changed evidence is what shows which of them was
  // read.
  otherAnalysis["playbackEvidence"] = "from the text";
  const std::vector<nlohmann::json> blocks = {textBlock("```json\n" + otherAnalysis.dump() + "\n```"),
                                              toolUseBlock(analysisJson(3))};
  const Analysis analysis = parseTinkerResponse(tinkerAnswer(blocks), 3);
  EXPECT_EQ(analysis.playbackEvidence, "macOS system media session reports Playing");
  EXPECT_EQ(analysis.recommendations.size(), 3u);
}

TEST(TinkerReader, FallsBackToTheJoinedTextOfTheBlocks) {
  const std::string text = analysisJson(3).dump();
  // The JSON is cut in the middle and spread over two blocks, with the closing fence in a third,
  // so it decodes only after the texts are joined in order. The second half sits in a block of
  // type "thinking", which shows that a block's text counts whatever its type. The tool_use block
  // has no input and therefore does not stop the fallback to text.
  const std::string half = text.substr(0, text.size() / 2);
  const std::vector<nlohmann::json> blocks = {textBlock("```json\n" + half),
                                              {{"type", "thinking"}, {"text", text.substr(half.size())}},
                                              textBlock("\n```"),
                                              {{"type", "tool_use"}, {"name", "submit_dj_analysis"}}};
  const Analysis analysis = parseTinkerResponse(tinkerAnswer(blocks), 3);
  EXPECT_EQ(analysis.recommendations.size(), 3u);
}

TEST(TinkerReader, FailsWithItsMessagesOrTheDecodersOwn) {
  struct Case {
    std::string body;
    std::string failure; ///< empty: the decoder's own error
  };
  // Missing, empty or wrongly typed content ends in "decode recommendations", and so does JSON
  // with prose before it, since the text must be the object as a whole. Once a tool block has
  // input, that input decides: in the last case the string fails to decode and the valid block
  // after it is not tried, where the OpenAI reader would go on.
  const Case cases[] = {
      {"[1]", "decode Tinker response"},
      {R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
       "invalid x-api-key"},
      {R"({"id":"msg_1"})", "decode recommendations"},
      {R"({"content":"text"})", "decode recommendations"},
      {R"({"content":[{"type":"text","text":""}]})", "decode recommendations"},
      {R"({"content":[{"type":"text","text":7}]})", "decode recommendations"},
      {R"({"content":[[]]})", "decode recommendations"},
      {tinkerAnswer({textBlock("Here are your tracks: " + analysisJson(3).dump())}), "decode recommendations"},
      {tinkerAnswer({toolUseBlock(analysisJson(0))}), "AI returned 0 recommendations; expected 3"},
      {tinkerAnswer({toolUseBlock({{"playbackDetected", "yes"}})}), ""},
      {tinkerAnswer({toolUseBlock(nullptr)}), ""},
      {tinkerAnswer({toolUseBlock("a string"), toolUseBlock(analysisJson(3))}), ""},
  };
  for (const auto& c : cases) {
    const std::string failure = failureOf(parseTinkerResponse, c.body);
    // For the decoder's own errors only the kind is checked, so their wording can change without
    // touching this table.
    if (c.failure.empty())
      EXPECT_TRUE(isJsonError(failure)) << c.body << " -> " << failure;
    else
      EXPECT_EQ(failure, c.failure) << c.body;
  }
}

TEST(AnalysisText, StripsFencesAndDecodesTheWholeText) {
  const std::string object = analysisJson(2).dump();
  EXPECT_EQ(parseAnalysisText("  ```json\n" + object + "\n```  \n").recommendations.size(), 2u);
  // The language tag and the line breaks around the object are optional.
  EXPECT_EQ(parseAnalysisText("```" + object + "```").recommendations.size(), 2u);

  // An empty list is accepted when no playback was detected. The same object with playbackDetected
  // left as it was is the first of the rejected texts below.
  nlohmann::json none = analysisJson(0);
  none["playbackDetected"] = false;
  EXPECT_FALSE(parseAnalysisText(none.dump()).playbackDetected);

  // This parser allows blanks and one fence around the object and nothing more: prose on either
  // side, an upper-case tag or a second object is refused. parseAnalysisContent is the lenient
  // counterpart that accepts prose and the upper-case tag. The lambda only drops the count, which
  // the parser does not take, to fit the Reader type.
  for (const std::string& text : {analysisJson(0).dump(), "Sure! " + object, object + " Enjoy!",
                                  "```JSON\n" + object + "```", std::string(), object + object})
    EXPECT_EQ(failureOf([](std::string_view t, int64_t) { return parseAnalysisText(t); }, text),
              "no valid recommendation JSON object found")
        << text;
}

// OpenAI-compatible servers: a tool call in either form of its arguments, or
// the JSON written in the message's text by a server that ignores tools.
TEST(ChatCompletionsReader, ReadsEveryFormTheServersAnswerIn) {
  using testing::ChatForm;
  const Analysis sample = testing::sampleAnalysis(4);
  for (ChatForm form :
       {ChatForm::toolCall, ChatForm::toolCallObject, ChatForm::fencedContent, ChatForm::thinkingContent}) {
    // Four recommendations are read where five were asked for: fewer than the count is no failure
    // as long as there is at least one.
    const Analysis read = parseChatCompletionsResponse(testing::chatReply(sample, form), 5);
    EXPECT_EQ(read.recommendations, sample.recommendations) << int(form);
    EXPECT_EQ(read.playbackEvidence, sample.playbackEvidence) << int(form);
  }
  // A call that does not decode gives way to the next one, then to the text.
  nlohmann::json message = {
      {"role", "assistant"},
      {"content", "```\n" + analysisJson(2).dump() + "\n```"},
      {"tool_calls",
       {{{"type", "function"}, {"function", {{"name", "other"}, {"arguments", "{}"}}}},
        {{"type", "function"}, {"function", {{"name", "submit_dj_analysis"}, {"arguments", "{"}}}},
        {{"function", {{"name", "submit_dj_analysis"}, {"arguments", analysisJson(3).dump()}}}}}}};
  // The counts tell the sources apart: three recommendations in the last call, two in the text.
  // The first call has another name and the second has broken arguments, so the third is used,
  // although it has no "type" field.
  EXPECT_EQ(parseChatCompletionsResponse(testing::chatCompletion(message), 3).recommendations.size(), 3u);
  // Without the only usable call, the fenced text is what remains, and it gives two.
  message["tool_calls"].erase(2);
  EXPECT_EQ(parseChatCompletionsResponse(testing::chatCompletion(message), 3).recommendations.size(), 2u);
}

// What a small local model slips on is mended for its server's answers only;
// the hosted providers' strict tools never need it and keep the strict decoder.
TEST(ChatCompletionsReader, MendsTheTypesSmallModelsSlipOn) {
  // Each change below is one slip that the reader has to mend. Numbers are taken out of text, so
  // "126 BPM" gives 126 and "95%" gives 95; fractions are rounded, so 7.6 gives 8; a number in a
  // text field becomes its digits. A missing or null text becomes empty, and a missing
  // playbackDetected is read as true.
  nlohmann::json slipped = analysisJson(2);
  slipped.erase("playbackDetected");
  slipped["currentTrack"].erase("other");
  slipped["currentTrack"]["confidence"] = "95%";
  auto& first = slipped["recommendations"][0];
  first["bpm"] = "126 BPM";
  first["energy"] = 7.6;
  first["compatibilityScore"] = "88";
  first.erase("album");
  first["key"] = nullptr;
  slipped["recommendations"][1]["explanation"] = 42;
  const std::string arguments = slipped.dump();
  // The same slipped JSON is sent once as a tool call and once as fenced text, because the mending
  // must work on both ways in.
  for (const std::string& body :
       {testing::chatCompletion(
            {{"role", "assistant"},
             {"tool_calls", {{{"function", {{"name", "submit_dj_analysis"}, {"arguments", arguments}}}}}}}),
        testing::chatCompletion({{"role", "assistant"}, {"content", "```json\n" + arguments + "\n```"}})}) {
    const Analysis read = parseChatCompletionsResponse(body, 3);
    EXPECT_TRUE(read.playbackDetected);
    EXPECT_EQ(read.currentTrack.confidence, 95);
    ASSERT_EQ(read.recommendations.size(), 2u);
    EXPECT_EQ(read.recommendations[0].bpm, 126);
    EXPECT_EQ(read.recommendations[0].energy, 8);
    EXPECT_EQ(read.recommendations[0].compatibilityScore, 88);
    EXPECT_EQ(read.recommendations[0].album, "");
    EXPECT_EQ(read.recommendations[0].key, "");
    EXPECT_EQ(read.recommendations[1].explanation, "42");
  }
  // The strict readers refuse the same object, each in its own way: the Tinker reader passes on
  // the decoder's error, while the OpenAI reader skips the call and then has no other to use.
  EXPECT_TRUE(isJsonError(failureOf(parseTinkerResponse, tinkerAnswer({toolUseBlock(slipped)}))));
  EXPECT_EQ(failureOf(parseOpenAIResponse, openAIAnswer({arguments})),
            "OpenAI did not return structured recommendations");
  // What cannot be mended is still no answer.
  slipped["recommendations"] = "two songs";
  // A string in place of the list holds no tracks to recover. The failure quotes the model's text,
  // which here begins with the brace of the JSON itself.
  EXPECT_TRUE(failureOf(parseChatCompletionsResponse,
                        testing::chatCompletion({{"role", "assistant"}, {"content", slipped.dump()}}))
                  .starts_with("The model answered without the recommendations' JSON: {"));
}

TEST(ChatCompletionsReader, FailsWithTheServersMessageOrSaysWhatCameBack) {
  const std::string none = "The OpenAI-compatible server did not return structured recommendations";
  // The finish reason matters for the failure: with "length" a truncated JSON text is reported as
  // having reached the limit, and with "stop" the text is quoted instead.
  auto withText = [](const std::string& text, const std::string& finish = "stop") {
    return testing::chatCompletion({{"role", "assistant"}, {"content", text}}, finish);
  };
  // The server's message comes first, in any shape providerErrorMessage knows. Without usable
  // choices or text there is nothing to quote, so the general message is given. Quoted text is put
  // on one line, with the escape character replaced by U+FFFD. A decoded analysis without
  // recommendations fails on its count and is not treated as prose.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"error":{"code":402,"message":"Insufficient credits"}})", "Insufficient credits"},
      {R"({"error":"model \"llama3\" not found, try pulling it first"})",
       R"(model "llama3" not found, try pulling it first)"},
      {R"({"object":"error","message":"The model `x` does not exist.","type":"NotFoundError"})",
       "The model `x` does not exist."},
      {"[]", none},
      {R"({"choices":[]})", none},
      {R"({"choices":[{"message":"text"}]})", none},
      {testing::chatCompletion({{"role", "assistant"}, {"content", nullptr}}), none},
      {withText("I am sorry,\nI cannot \u001b[2Jhelp with that."),
       "The model answered without the recommendations' JSON: I am sorry, I cannot \uFFFD[2Jhelp with that."},
      {withText(R"({"playbackDetected":true,"recommendations":[)", "length"),
       "The model's answer reached its length limit before the recommendations were complete"},
      {withText(analysisJson(0).dump()), "AI returned 0 recommendations; expected 3"},
      {"<html>502 Bad Gateway</html>", "The OpenAI-compatible server sent an answer that is not JSON."},
  };
  for (const auto& [body, failure] : cases) EXPECT_EQ(failureOf(parseChatCompletionsResponse, body), failure) << body;
}

TEST(AnalysisContent, FindsTheObjectAfterThoughtsInsideFencesOrProse) {
  const std::string object = analysisJson(2).dump();
  // Thoughts have to be removed before the search, because the ones here contain a fenced object
  // of their own. The braces in "{really}" stand after the closing fence and must not be drawn
  // into the JSON. A fence that is never closed runs to the end of the text.
  const std::string cases[] = {
      object,
      "  \n" + object + "\n",
      "Sure! " + object + " Enjoy!",
      "```json\n" + object + "\n```",
      "Here you go:\n```JSON\n" + object + "\n```\nThe first fits best {really}.",
      "<think>Maybe ```json {\"x\": 1}``` would do.</think>\n```\n" + object + "\n```",
      "```json\n" + object, // cut before the closing fence
  };
  for (const std::string& text : cases) EXPECT_EQ(parseAnalysisContent(text).recommendations.size(), 2u) << text;
  // Still refused are texts without braces, with a closing brace ahead of the opening ones, and
  // with two objects in a row, which are not one JSON value. When a fence is present its content
  // decides, so an empty one fails even though a valid object follows it.
  for (const std::string& text : {std::string(), std::string("no json here"), "}" + object.substr(1, 20) + "{",
                                  "```json\n```\n" + object, object + object})
    EXPECT_EQ(failureOf([](std::string_view t, int64_t) { return parseAnalysisContent(t); }, text),
              "no valid recommendation JSON object found")
        << text;
}

TEST(ModelList, NamesTheServersModelsInItsOrder) {
  // Blanks around an id are trimmed. Entries with no id, an id that is not a string or is empty,
  // and entries that are not objects are skipped without failing the rest.
  EXPECT_EQ(parseModelList(R"({"object":"list","data":[{"id":"llama3.2:3b","object":"model"},{"id":" qwen2.5\n"},)"
                           R"({"name":"no id"},{"id":7},"text",{"id":""}]})"),
            (std::vector<std::string>{"llama3.2:3b", "qwen2.5"}));
  // A server without models is a valid answer and gives an empty list; a body without the "data"
  // array is a failure.
  EXPECT_EQ(parseModelList(R"({"data":[]})"), std::vector<std::string>{});
  for (const char* body : {"[]", R"({"models":[]})", "not json", R"({"error":"unauthorized"})"})
    EXPECT_THROW(parseModelList(body), TunewrightError) << body;
  // Both the length of the list and the length of a name are bounded: 600 entries give 500 names,
  // and 203 bytes have room for 200 bytes of a name and the three bytes of an ellipsis in UTF-8.
  nlohmann::json many = {{"data", nlohmann::json::array()}};
  for (int i = 0; i < 600; ++i) many["data"].push_back({{"id", std::string(300, 'm') + std::to_string(i)}});
  const auto names = parseModelList(many.dump());
  EXPECT_EQ(names.size(), 500u);
  EXPECT_LE(names.front().size(), 203u);
}

TEST(CompletionText, IsWhatTheModelSaidAsOneShortLine) {
  // The content may be a string, null or an array of text parts, so the helper takes any JSON
  // value.
  auto said = [](const nlohmann::json& content) {
    return completionText(testing::chatCompletion({{"role", "assistant"}, {"content", content}}));
  };
  EXPECT_EQ(said("OK"), "OK");
  EXPECT_EQ(said("<think>The user wants OK.</think>\n\nOK."), "OK.");
  // A message without content is an empty answer and no failure; only an error body, as in the
  // last line, throws.
  EXPECT_EQ(said(nullptr), "");
  // The parts are joined with nothing between them, so "O" and "K" read "OK".
  EXPECT_EQ(said(nlohmann::json::array({{{"type", "text"}, {"text", "O"}}, {{"type", "text"}, {"text", "K"}}})), "OK");
  // The bound fits 120 bytes and a three-byte ellipsis.
  EXPECT_LE(said(std::string(1000, 'x')).size(), 123u);
  EXPECT_THROW(completionText(R"({"error":{"message":"model not loaded"}})"), TunewrightError);
}

// Whatever arrives ends in one of the readers' messages or the parser's own error.
TEST(HostileAnswers, EndInAMessageNeverACrash) {
  const std::string valid = openAIAnswer({analysisJson(3).dump()});
  // Brackets that are opened 200,000 times and never closed. A parser that recurses without a
  // depth limit would exhaust the stack here, which no catch block can turn into a message.
  const std::string deepArray(200'000, '[');
  std::string deepObject;
  for (int i = 0; i < 100'000; ++i) deepObject += R"({"output":)";
  nlohmann::json wrongTypes = analysisJson(3);
  wrongTypes["recommendations"][1]["compatibilityScore"] = "high";
  nlohmann::json hugeScore = analysisJson(3);
  // Valid JSON, but far outside the range of any integer type, so it has to be refused before a
  // conversion.
  hugeScore["recommendations"][0]["compatibilityScore"] = 1e300;
  nlohmann::json unmendable = analysisJson(3); // a local model's answer is mended, but not this
  unmendable["recommendations"][1]["song"] = nlohmann::json::array({"a", "b"});
  const nlohmann::json many = analysisJson(5'000);
  // Balanced and valid JSON this time, 500 levels deep, so that the nesting is met as the analysis
  // itself and not only as a broken body.
  const nlohmann::json nested = nlohmann::json::parse(std::string(500, '[') + std::string(500, ']'));

  // Bodies in the shape of all three providers, cut off, with bytes that are not UTF-8, with wrong
  // types, or with long runs of backticks and braces that strain the search for fences and
  // objects.
  const std::vector<std::string> bodies = {
      valid.substr(0, valid.size() / 2),
      "",
      "null",
      deepArray,
      deepObject,
      R"({"content":)" + deepArray,
      "{\"output\":[{\"type\":\"function_call\",\"name\":\"submit_dj_analysis\",\"arguments\":\"\xff\xfe\"}]}",
      "{\"content\":[{\"type\":\"text\",\"text\":\"\xc3\x28\"}]}",
      openAIAnswer({wrongTypes.dump()}),
      openAIAnswer({hugeScore.dump()}),
      openAIAnswer({nested.dump()}),
      tinkerAnswer({toolUseBlock(wrongTypes)}),
      tinkerAnswer({toolUseBlock(nested)}),
      tinkerAnswer({textBlock(std::string(10'000, '`'))}),
      testing::chatCompletion({{"role", "assistant"}, {"content", std::string(10'000, '`')}}),
      testing::chatCompletion({{"role", "assistant"}, {"content", std::string(100'000, '{') + "}"}}),
      testing::chatCompletion({{"role", "assistant"}, {"content", "</think>```json\n" + unmendable.dump()}}),
      testing::chatCompletion(
          {{"role", "assistant"},
           {"tool_calls", {{{"function", {{"name", "submit_dj_analysis"}, {"arguments", nested}}}}}}}),
  };
  // Every reader gets every body, including those shaped for another provider. Which message comes
  // out is left open; what counts is that none is accepted and that no other type of exception
  // escapes failureOf.
  for (const Reader& read :
       {Reader(parseOpenAIResponse), Reader(parseTinkerResponse), Reader(parseChatCompletionsResponse)})
    for (const auto& body : bodies) EXPECT_NE(failureOf(read, body), "no failure") << body.substr(0, 80);
  // Far more than asked for: the first ones, as many as asked.
  EXPECT_EQ(parseOpenAIResponse(openAIAnswer({many.dump()}), 3).recommendations.size(), 3u);
  // The count is an upper bound here too: of 5,000 recommendations the first three are kept.
  EXPECT_EQ(parseTinkerResponse(tinkerAnswer({toolUseBlock(many)}), 3).recommendations.size(), 3u);
}

TEST(HostileAnswers, AnEnormousButValidAnswerIsRead) {
  nlohmann::json huge = analysisJson(3);
  // 8 << 20 is 8,388,608 bytes in a single field. Its full length must come back from both
  // readers, so size alone is no reason to refuse or shorten an explanation.
  huge["recommendations"][0]["explanation"] = std::string(8 << 20, 'x');
  EXPECT_EQ(parseOpenAIResponse(openAIAnswer({huge.dump()}), 3).recommendations[0].explanation.size(), 8u << 20);
  EXPECT_EQ(parseTinkerResponse(tinkerAnswer({toolUseBlock(huge)}), 3).recommendations[0].explanation.size(), 8u << 20);
}

} // namespace
} // namespace tunewright
