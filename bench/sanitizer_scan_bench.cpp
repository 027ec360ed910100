// Scanning a 1 MiB chat-like text with the built-in detectors, alone and with
// the placeholder replacement, reported as bytes per second. The rewriter
// that builds on this aims at 300 MB/s for scan and rewrite together.
//
//   build/bench/sanitizer_scan_bench
#include <benchmark/benchmark.h>

#include <string>

#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/mapping.h"

namespace {

using namespace tollvane::sanitizer;

// Prose and code as a chat request carries them, with a few secrets spread in.
std::string chatText(std::size_t size) {
  const std::string lines[] = {
      "Can you refactor this function so that it handles the error case? ",
      "def load(path):\n    with open(path) as f:\n        return json.load(f)\n",
      "The build fails with: undefined reference to `curl_easy_init' in libtv_base.a\n",
      "SELECT id, name FROM users WHERE created_at > '2024-01-01' ORDER BY id;\n",
      "export OPENAI_API_KEY=sk-proj-Ab3dE5gH7jK9mN1pQ2sT4vW6yZ8Ab3dE5\n",
      "Thanks! Now please add tests for 4111 1111 1111 1111 and the AWS id.\n",
  };
  std::string s;
  for (std::size_t i = 0; s.size() < size; ++i) s += lines[(i * 7) % 6 == 4 && i % 50 ? 0 : (i * 7) % 6];
  s.resize(size);
  return s;
}

void BM_Scan(benchmark::State& state) {
  const std::string text = chatText(1 << 20);
  const Detectors d = BuiltinDetectors();
  for (auto _ : state) benchmark::DoNotOptimize(Scan(text, d));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

void BM_ScanAndReplace(benchmark::State& state) {
  const std::string text = chatText(1 << 20);
  const Detectors d = BuiltinDetectors();
  Mapping m(std::string(32, 'k'));
  for (auto _ : state) benchmark::DoNotOptimize(ScanAndReplaceText(text, d, m));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanAndReplace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
