// The Claude stream guard over one long text block streamed in small deltas
// (about 10 bytes each, lines of about 50 bytes), fed in 16 KiB pieces.
// Every delta is tested against the block's text so far, so the cost per
// delta must not grow with the block. Reported as bytes of stream per second.
//
//   build/bench/stream_guard_bench
#include <benchmark/benchmark.h>

#include <string>

#include "sdk/sanitizer/stream_guard.h"

namespace {

using namespace tollvane::sanitizer;

std::string stream(std::size_t textBytes) {
  const char* const words[] = {"The ", "quick ", "brown ", "fox ", "jumps ", "over ", "the ", "lazy ", "dog.\\n"};
  std::string s = "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0}\n\n";
  std::size_t text = 0;
  for (std::size_t i = 0; text < textBytes; ++i) {
    const std::string w = std::string(words[i % 9]) + words[(i + 4) % 9];
    text += w.size();
    s += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
         "\"text_delta\",\"text\":\"" +
         w + "\"}}\n\n";
  }
  return s + "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n";
}

void BM_ClaudeGuardLongBlock(benchmark::State& state) {
  const std::string body = stream(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ClaudeStreamGuard g;
    std::size_t out = 0;
    for (std::size_t i = 0; i < body.size(); i += 16384) out += g.Write(std::string_view(body).substr(i, 16384)).size();
    out += g.Final().size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ClaudeGuardLongBlock)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
