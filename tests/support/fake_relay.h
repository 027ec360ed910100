// The relay face of the fake service: OpenAI chat completions and responses,
// Anthropic messages (and token counting) and Gemini generate-content, each
// plain or as an event stream, answering one fixed text.
#pragma once

#include <functional>
#include <string>

#include "tests/support/fake_service.h"

namespace tollvane::testsupport {

struct RelayVerdict {
  bool accepted = true;  // false: 401 in the protocol's own error shape
  std::string text;      // the assistant's reply
};

// Installs the relay routes on the service; `judge` sees every call (with the
// credential and the model it carried) and decides the reply.
void installRelayRoutes(FakeService& service, std::function<RelayVerdict(RelayCall)> judge);

// The event-stream frames of each protocol for one reply text (exposed for
// tests of proxies that rewrite streams).
std::vector<std::string> openAIChatStream(const std::string& model, const std::string& text, bool usageChunk = false);
std::vector<std::string> openAIResponsesStream(const std::string& model, const std::string& text);
std::vector<std::string> anthropicStream(const std::string& model, const std::string& text);
std::vector<std::string> geminiStream(const std::string& model, const std::string& text);

}  // namespace tollvane::testsupport
