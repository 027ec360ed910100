// The signed import of a finished, content-free benchmark report: the run
// in its canonical form, an HMAC-SHA256 over its compact JSON keyed by the
// access token, posted to the service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

struct BenchmarkResultUpload {
  std::string Harness;
  std::string Model;
  std::int64_t Score = 0;
  std::optional<double> CostUSD;
  std::uint64_t DurationMS = 0;
};

using BenchmarkGrader = std::string;

struct BenchmarkRunUpload {
  std::string RunID;
  std::string RepositoryDigest;
  std::string TaskDigest;
  BenchmarkGrader Grader;
  std::vector<BenchmarkResultUpload> Results;
};

struct BenchmarkImportReceipt {
  std::string RunID;
  std::int64_t ImportedResults = 0;
  std::int64_t CreatedAt = 0;
};

// A refusal by the service; its text is Message, or Code when that is empty.
struct BenchmarkImportError {
  std::string Code;
  std::string Message;
  std::string text() const { return Message.empty() ? Code : Message; }
};

// The wire record (the six signed keys, then "signature") with an empty
// signature; results sorted by harness, then model, bytewise.
base::Result<base::ojson> canonicalBenchmarkWire(const BenchmarkRunUpload& run);
// 64 lower-case hex digits of HMAC-SHA256(accessToken, signed text).
base::Result<std::string> benchmarkImportSignature(const std::string& accessToken, const BenchmarkRunUpload& run);

// POST /api/user/quality/benchmark-runs.
base::Result<BenchmarkImportReceipt> ImportBenchmarkRun(const base::Context& ctx, const Client* client,
                                                        const BenchmarkRunUpload& run);

}  // namespace tollvane::api
