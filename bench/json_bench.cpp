// Reading wide JSON objects: the time must grow about linearly with the number
// of keys. A reply of 80,000 keys (about 850 KB) is read in well under a
// second (tens of milliseconds); the fitted complexity comes out as N, never
// N^2 as it once was. At every size both readers take no longer than
// nlohmann's own reader (its std::map objects), timed in the same run as the
// reference: Wide/Ratio gives each reader's time over nlohmann's, measured in
// turns so that the machine's load weighs on all three alike.
//
//   build/bench/json_bench --benchmark_filter=Wide
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// nlohmann's reader as it comes, the reference the readers are held to.
struct NlohmannResult {
  nlohmann::json value;
  bool ok() const { return !value.is_discarded(); }
  struct Error {
    std::string message() const { return "nlohmann refused the text"; }
  };
  Error error() const { return {}; }
};
NlohmannResult nlohmannParse(const std::string& text) {
  return {nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false)};
}

void BM_WideObjectParseJSON(benchmark::State& state) { readWide(state, tollvane::base::parseJSON); }
void BM_WideObjectParseStrict(benchmark::State& state) { readWide(state, tollvane::base::parseStrict); }
void BM_WideObjectNlohmann(benchmark::State& state) { readWide(state, nlohmannParse); }

BENCHMARK(BM_WideObjectParseJSON)->RangeMultiplier(4)->Range(5000, 80000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideObjectParseStrict)
    ->RangeMultiplier(4)
    ->Range(5000, 80000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideObjectNlohmann)->RangeMultiplier(4)->Range(5000, 80000)->Complexity()->Unit(benchmark::kMillisecond);

// The three readers in turns on one text, many rounds, each round starting
// with the next reader (what one leaves in the allocator weighs on the one
// after it): each reader's fastest and median time over nlohmann's, as
// counters ("json_min" is parseJSON's fastest over nlohmann's fastest). On a
// machine loaded by other work the fastest rounds are the ones least
// disturbed.
void readersInTurns(benchmark::State& state, const std::string& text) {
  std::vector<double> times[3];  // nlohmann, parseJSON, parseStrict
  auto timed = [&](int reader) {
    auto run = [&](auto read) {
      const auto start = std::chrono::steady_clock::now();
      auto r = read(text);
      benchmark::DoNotOptimize(r);
      times[reader].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (!r.ok()) state.SkipWithError(r.error().message().c_str());
    };
    if (reader == 0) run(nlohmannParse);
    if (reader == 1) run(tollvane::base::parseJSON);
    if (reader == 2) run(tollvane::base::parseStrict);
  };
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) timed((round + k) % 3);
    ++round;
  }
  const std::vector<double>&ref = times[0], &json = times[1], &strict = times[2];
  auto min = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  state.counters["json_min"] = min(json) / min(ref);
  state.counters["json_median"] = median(json) / median(ref);
  state.counters["strict_min"] = min(strict) / min(ref);
  state.counters["strict_median"] = median(strict) / median(ref);
  state.counters["nlohmann_min_ms"] = min(ref) * 1e3;
}

void BM_WideObjectRatio(benchmark::State& state) { readersInTurns(state, wideObject(state.range(0))); }
BENCHMARK(BM_WideObjectRatio)->RangeMultiplier(4)->Range(5000, 80000)->Iterations(60)->Unit(benchmark::kMillisecond);

// A list reply: n records of a dozen small members each, some nested, as the
// service sends for logs and catalogues (about 330 bytes a record).
std::string recordList(std::int64_t records) {
  std::string s = "{\"success\":true,\"data\":{\"items\":[";
  for (std::int64_t i = 0; i < records; ++i) {
    const std::string n = std::to_string(i);
    if (i) s += ',';
    s += "{\"id\":" + n + ",\"created_at\":17000" + n + ",\"type\":2,\"content\":\"model ratio " + n +
         " \\u00e9\",\"username\":\"user" + n + "\",\"token_name\":\"default\",\"model_name\":\"gpt-4o-mini\"," +
         "\"quota\":7" + n + ",\"prompt_tokens\":12" + n + ",\"completion_tokens\":3" + n +
         ",\"use_time\":2,\"is_stream\":false,\"channel\":7,\"group\":\"default\"," +
         "\"other\":{\"model_ratio\":0.075,\"completion_ratio\":4,\"cache_tokens\":0,\"frt\":-1000}}";
  }
  return s + "],\"total\":" + std::to_string(records) + "}}";
}

void BM_RecordListRatio(benchmark::State& state) { readersInTurns(state, recordList(state.range(0))); }
BENCHMARK(BM_RecordListRatio)->RangeMultiplier(10)->Range(10, 10000)->Iterations(60)->Unit(benchmark::kMillisecond);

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
