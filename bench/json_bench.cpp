// Reading wide JSON objects: the time must grow about linearly with the number
// of keys. A reply of 80,000 keys (about 850 KB) is read in well under a
// second (tens of milliseconds); the fitted complexity comes out as N or
// N lg N (the index that finds repeated keys), never N^2 as it once was.
//
//   build/bench/json_bench --benchmark_filter=Wide
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"

namespace {

using tollvane::base::ojson;

// {"k00000":0,"k00001":1,...}: about 11 bytes of text per key, as in the
// reply that exposed the quadratic reader.
std::string wideObject(std::int64_t keys) {
  std::string s = "{";
  for (std::int64_t i = 0; i < keys; ++i) {
    std::string n = std::to_string(i);
    if (i) s += ',';
    s += "\"k" + std::string(n.size() < 5 ? 5 - n.size() : 0, '0') + n + "\":" + n.back();
  }
  return s + "}";
}

template <class Read>
void readWide(benchmark::State& state, Read read) {
  const std::string text = wideObject(state.range(0));
  for (auto _ : state) {
    auto r = read(text);
    if (!r.ok()) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WideObjectParseJSON(benchmark::State& state) { readWide(state, tollvane::base::parseJSON); }
void BM_WideObjectParseStrict(benchmark::State& state) { readWide(state, tollvane::base::parseStrict); }

BENCHMARK(BM_WideObjectParseJSON)->RangeMultiplier(4)->Range(5000, 80000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideObjectParseStrict)
    ->RangeMultiplier(4)
    ->Range(5000, 80000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// A deep document at the nesting cap: read, copied and written again.
void BM_DeepDocument(benchmark::State& state) {
  const int depth = tollvane::base::kMaxJSONDepth;
  const std::string text = std::string(depth, '[') + std::string(depth, ']');
  for (auto _ : state) {
    auto r = tollvane::base::parseJSON(text);
    ojson copy = *r;
    benchmark::DoNotOptimize(tollvane::base::goMarshal(copy));
  }
}
BENCHMARK(BM_DeepDocument);

}  // namespace

BENCHMARK_MAIN();
