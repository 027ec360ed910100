// `desktop-benchmark-upload`: uploads one finished, content-free benchmark
// report for the signed-in user, read as one JSON line on standard input,
// and answers with one outcome line on standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"
#include "sdk/api/benchmark.h"

namespace tollvane::cmd {

struct benchmarkUploadInputFrame {
  std::int64_t OwnerUserID = 0;
  std::string OwnerAPIBase;
  api::BenchmarkRunUpload Run;
};

base::Error BenchmarkUpload(app::Context& ctx, const std::vector<std::string>& words);

// One line of at most 16,384 bytes (plus its newline) holding exactly one
// frame; any fault is "invalid benchmark upload".
base::Result<benchmarkUploadInputFrame> decodeBenchmarkUpload(std::istream& in);

// "invalid_benchmark", "not_signed_in", "invalid_signature",
// "benchmark_conflict" or "unavailable".
std::string benchmarkUploadErrorCode(const base::Error& err);

}  // namespace tollvane::cmd
