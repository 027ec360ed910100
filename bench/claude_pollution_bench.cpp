// Pollution detection over a 100 MB Claude Code transcript of the usual mix
// (prompts, assistant replies written over several records, tool results
// carrying file contents), reported as bytes per second. Target: 200 MB/s.
//
//   build/bench/claude_pollution_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cmd/use/claude_pollution.h"

namespace {

namespace fs = std::filesystem;

// Quotes s as a JSON string, escaping just newline, double quote and backslash. Other bytes, UTF-8
// included, pass through unchanged, so s must hold no other control characters, such as tabs, or
// the record would be invalid JSON.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Returns the opening of a record, ending in a comma with its object still open: the caller must
// append at least one member and the closing brace. Records chain through their ids, so n = 1
// gives uuid "u1" with parent "u0". Adding 10 keeps minutes (10 to 59) and seconds (10 to 58) at
// two digits without padding.
std::string envelope(int n, const std::string& type) {
  return R"({"parentUuid":"u)" + std::to_string(n - 1) +
         R"(","isSidechain":false,"userType":"external","cwd":"/home/dev/project","sessionId":")"
         R"(0f8fad5b-d9cb-469f-a165-70867728950e","version":"2.0.14","gitBranch":"main","type":")" +
         type + R"(","uuid":"u)" + std::to_string(n) + R"(","timestamp":"2026-03-01T10:)" +
         std::to_string(10 + n % 50) + ":" + std::to_string(10 + n % 49) + R"(.123Z",)";
}

// A transcript of about `size` bytes; returns its path.
fs::path writeTranscript(std::size_t size) {
  const fs::path path = fs::temp_directory_path() / ("claude_pollution_bench_" + std::to_string(::getpid()) + ".jsonl");
  std::ofstream f(path, std::ios::binary);
  std::string code;
  for (int i = 0; i < 120; ++i) {
    // Each line gains three bytes in jsonString, for its two quotes and its newline; the accented
    // text adds multi-byte UTF-8 to the input.
    code += "    if (status != 0) { return wrap(err, \"read config line " + std::to_string(i) +
            "\"); }  // keep the cause — ünïcödé\n";
  }
  std::size_t written = 0;
  for (int n = 1; written < size; ++n) {
    std::string line;
    // From n = 1 the cycle runs tool call, tool result, closing reply, next prompt. The tool
    // results, carrying the whole of code, make up most of the bytes.
    switch (n % 4) {
      case 0:
        line = envelope(n, "user") + R"("message":{"role":"user","content":"Please fix the failing test in )"
                                     R"(parser_test.cpp and explain what went wrong."}})";
        break;
      case 1:
        line = envelope(n, "assistant") + R"("message":{"id":"msg_)" + std::to_string(n) +
               R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text",)"
               R"("text":"I'll look at the parser first.\nThe failure comes from the line counter, which starts )"
               R"(at zero.\n```cpp\nint line = 0;\n```"},{"type":"tool_use","id":"toolu_1","name":"Read",)"
               R"("input":{"file_path":"/home/dev/project/parser.cpp"}}],"stop_reason":"tool_use",)"
               R"("usage":{"input_tokens":1200,"output_tokens":85,"cache_read_input_tokens":40000}}})";
        break;
      case 2:
        line = envelope(n, "user") +
               R"("message":{"role":"user","content":[{"tool_use_id":"toolu_1","type":"tool_result","content":)" +
               jsonString(code) + R"(}]},"toolUseResult":{"type":"text","file":{"numLines":120}}})";
        break;
      default:
        line = envelope(n, "assistant") + R"("message":{"id":"msg_)" + std::to_string(n) +
               R"(","role":"assistant","content":[{"type":"text","text":"Fixed: the counter now starts at one, )"
               R"(and the test passes."}],"stop_reason":"end_turn"}})";
    }
    f << line << '\n';
    // The extra one is the newline. The size is tested between records, so the file ends on a
    // whole line and exceeds the request by less than one record.
    written += line.size() + 1;
  }
  return path;
}

void BM_DetectPollution100MB(benchmark::State& state) {
  const fs::path path = writeTranscript(100u * 1000 * 1000);
  // Measured from the finished file, since the transcript overshoots the requested size; the
  // stream was flushed and closed when writeTranscript returned.
  const auto size = static_cast<std::int64_t>(fs::file_size(path));
  for (auto _ : state) {
    auto got = tollvane::cmd::detectClaudeSessionPollution(path);
    // A result with a value means pollution was found, which this transcript must not trigger; the
    // value is looked at after ok() has passed.
    if (!got.ok() || got->has_value()) state.SkipWithError("the clean transcript was not read as clean");
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(state.iterations() * size);
  fs::remove(path);
}
// With a fixed count the library need not call the function again to find one, which would write
// the 100 MB file each time.
BENCHMARK(BM_DetectPollution100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
