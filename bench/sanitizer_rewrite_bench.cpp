// Rewriting a chat request (OpenAI chat shape, many messages of prose and
// code with a few secrets spread in) with the built-in detectors: decode,
// scan and replace, encode again, at 64 KiB, 1 MiB and 16 MiB. Reported as
// bytes of request per second; the aim is 1 GB/s or more with secrets, the
// same at every size (the cost per secret must not grow with the body).
// The agent rows send a coding tool's history: tool calls, their results,
// thinking, images. The escaped rows send the same shape as Python's
// json.dumps writes it by default: every character beyond ASCII as a \uXXXX
// escape (emoji as a surrogate pair), with some URLs whose slashes are
// escaped as well.
//
//   build/bench/sanitizer_rewrite_bench
#include <benchmark/benchmark.h>

#include <string>

#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/mapping.h"
#include "sdk/sanitizer/protocol.h"

namespace {

using namespace tollvane::sanitizer;

const char* const kLines[] = {
    "Can you refactor this function so that it handles the error case? ",
    "def load(path):\\n    with open(path) as f:\\n        return json.load(f)\\n",
    "The build fails with: undefined reference to `curl_easy_init' in libtv_base.a\\n",
    "SELECT id, name FROM users WHERE created_at > '2024-01-01' ORDER BY id;\\n",
    "export OPENAI_API_KEY=sk-proj-Ab3dE5gH7jK9mN1pQ2sT4vW6yZ8Ab3dE5\\n",
    "Thanks! Now please add tests for the parser and the AWS id AKIAIOSFODNN7EXAMPLE.\\n",
};

// Prose in French, German and Japanese, escaped; the last two lines hold a
// secret beside escapes.
const char* const kEscapedLines[] = {
    "Pouvez-vous v\\u00e9rifier que la fonction g\\u00e8re l'erreur ? ",
    "\\u3053\\u306e\\u30b3\\u30fc\\u30c9\\u3092\\u76f4\\u3057\\u3066\\u304f\\u3060\\u3055\\u3044\\u3002\\n",
    "Gr\\u00fc\\u00dfe aus M\\u00fcnchen \\ud83d\\ude00 \\u2014 die Tests laufen.\\n",
    "Siehe https:\\/\\/example.com\\/docs\\/api?lang=de f\\u00fcr die \\u00c4nderungen.\\n",
    "cl\\u00e9 : sk-proj-Ab3dE5gH7jK9mN1pQ2sT4vW6yZ8Ab3dE5\\u2014 merci\\n",
    "\\u00bfY la clave AWS AKIAIOSFODNN7EXAMPLE\\u00bb? \\ud83d\\udd11\\n",
};

// Messages of about 4 KiB each; one line in 50 holds a secret.
std::string chatRequest(std::size_t size, bool secrets, const char* const (&lines)[6] = kLines) {
  std::string body = R"({"model":"gpt-4.1","stream":true,"temperature":0.2,"messages":[)";
  bool first = true;
  for (std::size_t i = 0; body.size() < size;) {
    if (!first) body += ",";
    first = false;
    body += R"({"role":")";
    body += (i % 2) ? "assistant" : "user";
    body += R"(","content":")";
    for (std::size_t len = 0; len < 4000; ++i) {
      const std::size_t pick = (i % 50 == 7 && secrets) ? 4 + (i / 50) % 2 : i % 4;
      body += lines[pick];
      len += std::char_traits<char>::length(lines[pick]);
    }
    body += R"("})";
  }
  body += "]}";
  return body;
}

// Rewrites the body again and again; it holds secrets exactly when `secrets`.
void rewriteBody(benchmark::State& state, const Protocol& protocol, const std::string& body, bool secrets) {
  const Detectors d = BuiltinDetectors();
  Mapping m(std::string(32, 'k'));
  for (auto _ : state) {
    auto r = protocol.RewriteRequest(body, d, m);
    if (!r || r->Changed != secrets) state.SkipWithError("unexpected rewrite result");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void rewrite(benchmark::State& state, bool secrets, bool escaped = false) {
  rewriteBody(state, OpenAIProtocol(),
              chatRequest(static_cast<std::size_t>(state.range(0)), secrets, escaped ? kEscapedLines : kLines),
              secrets);
}

// 4 and 8 MiB show where the body and its rewritten copy outgrow the cache.
void sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t size : {64 << 10, 1 << 20, 4 << 20, 8 << 20, 16 << 20}) b->Arg(size);
  b->Unit(benchmark::kMillisecond);
}

void BM_RewriteChatRequest(benchmark::State& state) { rewrite(state, true); }
BENCHMARK(BM_RewriteChatRequest)->Apply(sizes);

void BM_RewriteChatRequestNoSecrets(benchmark::State& state) { rewrite(state, false); }
BENCHMARK(BM_RewriteChatRequestNoSecrets)->Apply(sizes);

void escapedSizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t size : {1 << 20, 16 << 20}) b->Arg(size);
  b->Unit(benchmark::kMillisecond);
}

void BM_RewriteEscapedChatRequest(benchmark::State& state) { rewrite(state, true, true); }
BENCHMARK(BM_RewriteEscapedChatRequest)->Apply(escapedSizes);

void BM_RewriteEscapedChatRequestNoSecrets(benchmark::State& state) { rewrite(state, false, true); }
BENCHMARK(BM_RewriteEscapedChatRequestNoSecrets)->Apply(escapedSizes);

// An agent's history as a coding tool sends it (Anthropic shape): turns of
// prose, tool calls that write files (their "data" text scanned), their
// results, thinking, and now and then a screenshot as a base64 image source
// (left alone) and a base64 string under "data" (tested, then left alone).
std::string agentRequest(std::size_t size, bool secrets) {
  const std::string image(48 << 10, 'Q');
  std::string body = R"({"model":"claude-sonnet-4-5","max_tokens":8,"messages":[)";
  bool first = true;
  for (std::size_t i = 0; body.size() < size; ++i) {
    if (!first) body += ",";
    first = false;
    std::string text;
    for (std::size_t n = 0; text.size() < 1500; ++n)
      text += kLines[(secrets && (i + n) % 25 == 7) ? 4 + n % 2 : (i + n) % 4];
    switch (i % 4) {
      case 0: body += R"({"role":"user","content":[{"type":"text","text":")" + text + R"("}]})"; break;
      case 1:
        body += R"({"role":"assistant","content":[{"type":"thinking","thinking":")" + text +
                R"(","signature":"c2ln"},{"type":"tool_use","id":"t)" + std::to_string(i) +
                R"(","name":"write","input":{"path":"src/a.py","data":")" + text + R"("}}]})";
        break;
      case 2:
        body += R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"t)" + std::to_string(i - 1) +
                R"(","content":")" + text + R"("}]})";
        if (i % 40 == 2) {
          body +=
              R"(,{"role":"user","content":[{"type":"image","source":{"type":"base64","media_type":"image/png","data":")" +
              image +
              R"("}},{"type":"tool_result","tool_use_id":"s","content":[{"type":"text","text":"ok"}],"data":")" +
              image + R"("}]})";
        }
        break;
      default: body += R"({"role":"assistant","content":")" + text + R"("})"; break;
    }
  }
  body += "]}";
  return body;
}

void BM_RewriteAgentRequest(benchmark::State& state) {
  const bool secrets = state.range(1) != 0;
  rewriteBody(state, AnthropicProtocol(), agentRequest(static_cast<std::size_t>(state.range(0)), secrets), secrets);
}
BENCHMARK(BM_RewriteAgentRequest)
    ->Args({1 << 20, 1})
    ->Args({1 << 20, 0})
    ->Args({16 << 20, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
