/*
 * Answers model calls with canned replies shaped like the OpenAI, Anthropic and Gemini wire
 * formats. A request is first reduced to a RelayCall, which the judge callback turns into a
 * verdict; the handler then builds a protocol-shaped 401, a plain JSON reply or a list of
 * event-stream frames around the verdict's text. The stream builders return finished frames as
 * strings, so they work without a running service. Ids and token counts are fixed, while creation
 * times come from the clock, so a comparison of whole replies has to allow for that.
 */
#include "tests/support/fake_relay.h"

#include <ctime>

namespace tollvane::testsupport {

namespace {

// Builds one server-sent event: an optional event line, one data line and the blank line that ends
// the event. dump() without an indent puts the JSON on a single line and escapes line breaks
// inside strings, so a reply text of several lines cannot split the frame.
std::string frame(const ojson& data, const std::string& event = "") {
  std::string out;
  if (!event.empty()) out += "event: " + event + "\n";
  out += "data: " + data.dump() + "\n\n";
  return out;
}

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The Responses API object, used both as the plain reply and inside stream events. The text and
// the token usage appear for status "completed"; with "in_progress" the text is ignored, output is
// an empty array and usage is null.
ojson responseObject(const std::string& model, const std::string& text, const std::string& status) {
  ojson output = ojson::array();
  if (status == "completed") {
    output.push_back(
        {{"type", "message"},
         {"id", "msg_fake"},
         {"status", "completed"},
         {"role", "assistant"},
         {"content", ojson::array({{{"type", "output_text"}, {"text", text}, {"annotations", ojson::array()}}})}});
  }
  ojson r = {{"id", "resp_fake"}, {"object", "response"}, {"created_at", now()},
             {"status", status},  {"error", nullptr},     {"incomplete_details", nullptr},
             {"model", model},    {"output", output},     {"usage", nullptr}};
  if (status == "completed") {
    r["usage"] = {{"input_tokens", 1},
                  {"input_tokens_details", {{"cached_tokens", 0}}},
                  {"output_tokens", 1},
                  {"output_tokens_details", {{"reasoning_tokens", 0}}},
                  {"total_tokens", 2}};
  }
  return r;
}

// Also the template for the stream's message_start, which blanks the parts that are not known at
// that point.
ojson anthropicMessage(const std::string& model, const std::string& text) {
  return {{"id", "msg_fake"},
          {"type", "message"},
          {"role", "assistant"},
          {"model", model},
          {"content", ojson::array({{{"type", "text"}, {"text", text}}})},
          {"stop_reason", "end_turn"},
          {"stop_sequence", nullptr},
          {"usage", {{"input_tokens", 1}, {"output_tokens", 1}}}};
}

ojson geminiReply(const std::string& model, const std::string& text) {
  return {{"candidates", ojson::array({{{"content", {{"role", "model"}, {"parts", ojson::array({{{"text", text}}})}}},
                                        {"finishReason", "STOP"},
                                        {"index", 0}}})},
          {"usageMetadata", {{"promptTokenCount", 1}, {"candidatesTokenCount", 1}, {"totalTokenCount", 2}}},
          {"modelVersion", model}};
}

// json() yields null for a body that does not parse, so the object check makes such a request a
// plain, unstreamed one.
bool wantsStream(const RecordedRequest& r) {
  ojson body = r.json();
  return body.is_object() && body.value("stream", false);
}

std::string bodyModel(const RecordedRequest& r) {
  ojson body = r.json();
  return body.is_object() ? body.value("model", "") : "";
}

// Collects what the judge needs from a request. The stream flag is left to the caller, because
// Gemini signals it in the path and the other protocols in the body; the Gemini handler also
// replaces the model taken from the body here.
RelayCall callFrom(const RecordedRequest& r, std::string api) {
  RelayCall c;
  c.api = std::move(api);
  c.path = r.path;
  // Kept whole, scheme included; the default judge in FakeService cuts off a "Bearer " prefix
  // itself.
  c.authorization = r.header("Authorization");
  c.apiKey = r.header("x-api-key");
  // The first non-empty source wins: x-api-key, then x-goog-api-key, then the key query parameter.
  // With x-api-key "a" and "?key=b" the result is "a".
  if (c.apiKey.empty()) c.apiKey = r.header("x-goog-api-key");
  if (c.apiKey.empty()) c.apiKey = r.queryValue("key");
  c.model = bodyModel(r);
  c.body = r.body;
  return c;
}

// Names other than "anthropic" and "gemini" get the OpenAI shape, so the chat and responses
// handlers both pass "openai" although their calls carry longer api names.
FakeReply rejected(const std::string& api) {
  if (api == "anthropic") {
    return FakeReply::JSON(
        {{"type", "error"}, {"error", {{"type", "authentication_error"}, {"message", "invalid x-api-key"}}}}, 401);
  }
  if (api == "gemini") {
    return FakeReply::JSON(
        {{"error", {{"code", 401}, {"message", "API key not valid"}, {"status", "UNAUTHENTICATED"}}}}, 401);
  }
  return FakeReply::JSON(
      {{"error",
        {{"message", "Incorrect API key provided"}, {"type", "invalid_request_error"}, {"code", "invalid_api_key"}}}},
      401);
}

}  // namespace

std::vector<std::string> openAIChatStream(const std::string& model, const std::string& text, bool usageChunk) {
  // finish is JSON rather than a string so that running chunks can carry null and the closing one
  // "stop".
  auto chunk = [&](ojson delta, ojson finish) {
    return ojson{{"id", "chatcmpl-fake"},
                 {"object", "chat.completion.chunk"},
                 {"created", now()},
                 {"model", model},
                 {"choices", ojson::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}};
  };
  // The whole text travels in one delta: the role first, then the content, then an empty delta
  // with the finish reason.
  std::vector<std::string> frames{frame(chunk({{"role", "assistant"}, {"content", ""}}, nullptr)),
                                  frame(chunk({{"content", text}}, nullptr)), frame(chunk(ojson::object(), "stop"))};
  if (usageChunk) {
    // What stream_options.include_usage asks for: one more chunk without choices.
    ojson usage = chunk(ojson::object(), nullptr);
    usage["choices"] = ojson::array();
    usage["usage"] = {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}};
    frames.push_back(frame(usage));
  }
  // The end marker is not JSON, and frame() would dump it as a quoted string, so it is written by
  // hand. It comes after the usage chunk, giving four frames without usage and five with it.
  frames.push_back("data: [DONE]\n\n");
  return frames;
}

std::vector<std::string> openAIResponsesStream(const std::string& model, const std::string& text) {
  int seq = 0;
  // Adds the type and the next sequence number to the payload. seq is captured by reference and a
  // braced list is evaluated left to right, so the nine events returned below are numbered 0 to 8
  // as written; moving one renumbers its neighbours.
  auto ev = [&](const std::string& type, ojson fields) {
    fields["type"] = type;
    fields["sequence_number"] = seq++;
    return frame(fields, type);
  };
  ojson item = {{"type", "message"},
                {"id", "msg_fake"},
                {"status", "in_progress"},
                {"role", "assistant"},
                {"content", ojson::array()}};
  ojson part = {{"type", "output_text"}, {"text", ""}, {"annotations", ojson::array()}};
  // The finished part and item are copies, because the "added" events must still show empty text
  // and content while the "done" events show the final ones.
  ojson donePart = part;
  donePart["text"] = text;
  ojson doneItem = item;
  doneItem["status"] = "completed";
  doneItem["content"] = ojson::array({donePart});
  return {ev("response.created", {{"response", responseObject(model, text, "in_progress")}}),
          ev("response.in_progress", {{"response", responseObject(model, text, "in_progress")}}),
          ev("response.output_item.added", {{"output_index", 0}, {"item", item}}),
          ev("response.content_part.added",
             {{"item_id", "msg_fake"}, {"output_index", 0}, {"content_index", 0}, {"part", part}}),
          ev("response.output_text.delta",
             {{"item_id", "msg_fake"}, {"output_index", 0}, {"content_index", 0}, {"delta", text}}),
          ev("response.output_text.done",
             {{"item_id", "msg_fake"}, {"output_index", 0}, {"content_index", 0}, {"text", text}}),
          ev("response.content_part.done",
             {{"item_id", "msg_fake"}, {"output_index", 0}, {"content_index", 0}, {"part", donePart}}),
          ev("response.output_item.done", {{"output_index", 0}, {"item", doneItem}}),
          ev("response.completed", {{"response", responseObject(model, text, "completed")}})};
}

std::vector<std::string> anthropicStream(const std::string& model, const std::string& text) {
  // At message_start nothing has been generated yet, so the content, stop reason and output count
  // of a full message are reset; the later frames supply them.
  ojson start = anthropicMessage(model, "");
  start["content"] = ojson::array();
  start["stop_reason"] = nullptr;
  start["usage"] = {{"input_tokens", 1}, {"output_tokens", 0}};
  return {frame({{"type", "message_start"}, {"message", start}}, "message_start"),
          frame({{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}},
                "content_block_start"),
          frame({{"type", "ping"}}, "ping"),
          frame({{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", text}}}},
                "content_block_delta"),
          frame({{"type", "content_block_stop"}, {"index", 0}}, "content_block_stop"),
          frame({{"type", "message_delta"},
                 {"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
                 {"usage", {{"output_tokens", 1}}}},
                "message_delta"),
          frame({{"type", "message_stop"}}, "message_stop")};
}

// One frame holds the complete reply, with finishReason already set. It has no event name, and no
// end marker follows it.
std::vector<std::string> geminiStream(const std::string& model, const std::string& text) {
  return {frame(geminiReply(model, text))};
}

// Each handler holds its own copy of judge, so whatever the callback refers to must live as long
// as the routes. The judge runs before a reply is built and gets the call by value, which leaves
// call.model usable afterwards.
void installRelayRoutes(FakeService& service, std::function<RelayVerdict(RelayCall)> judge) {
  auto openaiChat = [judge](const RecordedRequest& r) {
    RelayCall call = callFrom(r, "openai-chat");
    call.stream = wantsStream(r);
    RelayVerdict v = judge(call);
    if (!v.accepted) return rejected("openai");
    if (call.stream) {
      ojson body = r.json();
      // The usage chunk is opt-in. A missing or non-object stream_options ends the test before
      // include_usage is read, and a missing include_usage counts as false.
      bool usage = body.is_object() && body.contains("stream_options") && body["stream_options"].is_object() &&
                   body["stream_options"].value("include_usage", false);
      return FakeReply::EventStream(openAIChatStream(call.model, v.text, usage));
    }
    return FakeReply::JSON({{"id", "chatcmpl-fake"},
                            {"object", "chat.completion"},
                            {"created", now()},
                            {"model", call.model},
                            {"choices", ojson::array({{{"index", 0},
                                                       {"message", {{"role", "assistant"}, {"content", v.text}}},
                                                       {"finish_reason", "stop"}}})},
                            {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}}});
  };
  auto responses = [judge](const RecordedRequest& r) {
    RelayCall call = callFrom(r, "openai-responses");
    call.stream = wantsStream(r);
    RelayVerdict v = judge(call);
    if (!v.accepted) return rejected("openai");
    if (call.stream) return FakeReply::EventStream(openAIResponsesStream(call.model, v.text));
    return FakeReply::JSON(responseObject(call.model, v.text, "completed"));
  };
  auto messages = [judge](const RecordedRequest& r) {
    RelayCall call = callFrom(r, "anthropic");
    call.stream = wantsStream(r);
    RelayVerdict v = judge(call);
    if (!v.accepted) return rejected("anthropic");
    if (call.stream) return FakeReply::EventStream(anthropicStream(call.model, v.text));
    return FakeReply::JSON(anthropicMessage(call.model, v.text));
  };
  // Counting is judged like a message call and reported under the same api name, so the path is
  // what tells the two apart. The verdict's text is not used.
  auto countTokens = [judge](const RecordedRequest& r) {
    RelayCall call = callFrom(r, "anthropic");
    RelayVerdict v = judge(call);
    if (!v.accepted) return rejected("anthropic");
    return FakeReply::JSON({{"input_tokens", 1}});
  };
  // "/v1beta/models/<model>:generateContent" and ":streamGenerateContent".
  auto gemini = [judge](const RecordedRequest& r) {
    RelayCall call = callFrom(r, "gemini");
    // In "/v1beta/models/m1:generateContent" the search finds "/models/" at 7; adding its length
    // of 8 leaves "m1:generateContent". Both prefixes registered for this handler contain
    // "/models/", so the search succeeds.
    std::string rest = r.path.substr(r.path.find("/models/") + 8);
    auto colon = rest.find(':');
    // The URL names the model, so the value from the body is overwritten. Without a colon the
    // whole rest becomes the model and the method stays empty, which ends in the 404 below.
    call.model = rest.substr(0, colon);
    std::string method = colon == std::string::npos ? "" : rest.substr(colon + 1);
    call.stream = method == "streamGenerateContent";
    // Checked before the judge runs, so an unknown method gets a 404 whatever its credential and
    // the judge does not see it.
    if (method != "generateContent" && method != "streamGenerateContent" && method != "countTokens") {
      return FakeReply::JSON({{"error", {{"code", 404}, {"message", "unknown method"}, {"status", "NOT_FOUND"}}}}, 404);
    }
    RelayVerdict v = judge(call);
    if (!v.accepted) return rejected("gemini");
    if (method == "countTokens") return FakeReply::JSON({{"totalTokens", 1}});
    if (call.stream) return FakeReply::EventStream(geminiStream(call.model, v.text));
    return FakeReply::JSON(geminiReply(call.model, v.text));
  };
  // The OpenAI routes exist with and without "/v1", so a base URL works with or without that
  // segment.
  service.route("POST", "/v1/chat/completions", openaiChat);
  service.route("POST", "/chat/completions", openaiChat);
  service.route("POST", "/v1/responses", responses);
  service.route("POST", "/responses", responses);
  service.route("POST", "/v1/messages", messages);
  service.route("POST", "/v1/messages/count_tokens", countTokens);
  // Prefix routes, because the model name is part of the path. The POST method keeps the second
  // one apart from the GET route that FakeService puts on the same prefix.
  service.routePrefix("POST", "/v1beta/models/", gemini);
  service.routePrefix("POST", "/v1/models/", gemini);
}

}  // namespace tollvane::testsupport
