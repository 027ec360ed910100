// The event-stream restorer over a 4 MiB Anthropic-style stream of small
// text deltas, fed in 16 KiB pieces as the proxy reads them. One delta in 20
// carries a known placeholder, one in 40 has a placeholder split across two
// deltas. Reported as bytes of stream per second; the aim is 500 MB/s.
//
//   build/bench/sse_restore_bench
#include <benchmark/benchmark.h>

#include <string>

#include "sdk/sanitizer/mapping.h"
#include "sdk/sanitizer/sse_restore.h"

namespace {

using namespace tollvane::sanitizer;

std::string delta(const std::string& text) {
  return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
         "\"text_delta\",\"text\":\"" +
         text + "\"}}\n\n";
}

std::string stream(std::size_t size, const std::string& ph, bool placeholders) {
  const char* const words[] = {"The ", "function ", "returns ", "early ", "when ", "the ", "path ", "is ", "empty. "};
  std::string s = "event: message_start\ndata: {\"type\":\"message_start\"}\n\n";
  for (std::size_t i = 0; s.size() < size; ++i) {
    if (placeholders && i % 40 == 13) {
      s += delta("key " + ph.substr(0, 23));
      s += delta(ph.substr(23) + " done");
    } else if (placeholders && i % 20 == 3) {
      s += delta("use " + ph + " here");
    } else {
      s += delta(std::string(words[i % 9]) + words[(i + 3) % 9]);
    }
  }
  s += "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n";
  return s;
}

void restore(benchmark::State& state, bool placeholders) {
  Mapping m(std::string(32, 'k'));
  const std::string ph = m.PutOrGet("sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789");
  const std::string body = stream(4 << 20, ph, placeholders);
  constexpr std::size_t kPiece = 16384;
  for (auto _ : state) {
    SSERestorer r(m);
    std::size_t out = 0;
    for (std::size_t i = 0; i < body.size(); i += kPiece)
      out += r.Write(std::string_view(body).substr(i, kPiece)).size();
    out += r.Final().size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_SSERestore(benchmark::State& state) { restore(state, true); }
BENCHMARK(BM_SSERestore)->Unit(benchmark::kMillisecond);

void BM_SSERestoreNoPlaceholders(benchmark::State& state) { restore(state, false); }
BENCHMARK(BM_SSERestoreNoPlaceholders)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
