// Rendering one page of the request log as `tollvane stats log list` prints
// it: every line sanitised, local times formatted, request ids and contents on
// their own lines. Target: a 1,000-row page in 50 ms or less.
//
//   build/bench/stats_log_bench
#include <benchmark/benchmark.h>

#include "cli/cmd/stats/stats.h"
#include "cli/internal/i18n/i18n.h"

namespace {

using tollvane::api::LogEntry;
using tollvane::api::LogPage;

LogPage page(std::int64_t rows) {
  LogPage p;
  p.Total = rows * 10;
  for (std::int64_t i = 0; i < rows; ++i) {
    LogEntry e;
    e.ID = 100000 + i;
    e.CreatedAt = 1765700000 - i * 37;
    e.ModelName = i % 3 ? "claude-sonnet-4-5" : "通义千问-max";
    e.TokenName = i % 5 ? "laptop" : "";
    e.Quota = 1234 + i;
    e.PromptTokens = 2048;
    e.CompletionTokens = 512;
    e.UseTime = 3;
    e.ChannelID = 7;
    if (i % 2) e.RequestID = "req-" + std::to_string(i);
    if (i % 4 == 0) e.Content = "retry after upstream \x1b[31m429\x1b[0m\nsecond line";
    p.Items.push_back(std::move(e));
  }
  return p;
}

void BM_RenderLogPage(benchmark::State& state) {
  tollvane::i18n::SetLanguage("en");
  const LogPage p = page(state.range(0));
  for (auto _ : state) {
    std::string out = tollvane::cmd::stats::renderLogPage(p);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RenderLogPage)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
