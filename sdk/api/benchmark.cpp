#include "sdk/api/benchmark.h"

#include <algorithm>
#include <cmath>

#include "base/crypto.h"
#include "base/gofmt.h"

namespace tollvane::api {

using base::ojson;

namespace {

// The signed object: every key of the wire record but the signature.
base::Result<ojson> signingPayload(const BenchmarkRunUpload& run) {
  std::vector<BenchmarkResultUpload> results = run.Results;
  std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
    if (a.Harness != b.Harness) return a.Harness < b.Harness;  // std::string compares bytewise
    return a.Model < b.Model;
  });
  ojson list = results.empty() ? ojson(nullptr) : ojson::array();
  for (const auto& r : results) {
    ojson o = ojson::object();
    o["harness"] = r.Harness;
    o["model"] = r.Model;
    o["score"] = r.Score;
    if (r.CostUSD) {
      if (!std::isfinite(*r.CostUSD))
        return base::Error::New("json: unsupported value: " + base::goSprintf("%v", {*r.CostUSD}));
      o["cost_usd"] = *r.CostUSD;
    }
    o["duration_ms"] = r.DurationMS;
    list.push_back(std::move(o));
  }
  ojson p = ojson::object();
  p["version"] = 1;
  p["run_id"] = run.RunID;
  p["repository_digest"] = run.RepositoryDigest;
  p["task_digest"] = run.TaskDigest;
  p["grader"] = run.Grader;
  p["results"] = std::move(list);
  return p;
}

}  // namespace

base::Result<ojson> canonicalBenchmarkWire(const BenchmarkRunUpload& run) {
  auto p = signingPayload(run);
  if (!p.ok()) return p.error();
  (*p)["signature"] = "";
  return p;
}

base::Result<std::string> benchmarkImportSignature(const std::string& accessToken, const BenchmarkRunUpload& run) {
  auto p = signingPayload(run);
  if (!p.ok()) return p.error();
  return base::hmacSha256Hex(accessToken, base::goMarshal(*p));
}

base::Result<BenchmarkImportReceipt> ImportBenchmarkRun(const base::Context& ctx, const Client* client,
                                                        const BenchmarkRunUpload& run) {
  if (client == nullptr || client->token().empty() || client->userID() <= 0) return base::Error::New("not signed in");
  auto sig = benchmarkImportSignature(client->token(), run);
  if (!sig.ok()) return sig.error();
  auto wire = canonicalBenchmarkWire(run);
  if (!wire.ok()) return wire.error();
  (*wire)["signature"] = *sig;
  auto env = client->doEnvelope(ctx, "POST", "/api/user/quality/benchmark-runs", &*wire);
  if (!env.ok()) return env.error();
  const ojson& d = env->data;
  if (env->success && env->hasData && d.is_object()) {
    BenchmarkImportReceipt r;
    if (auto it = d.find("run_id"); it != d.end() && it->is_string()) r.RunID = it->get<std::string>();
    if (auto it = d.find("imported_results"); it != d.end() && it->is_number_integer())
      r.ImportedResults = it->get<std::int64_t>();
    if (auto it = d.find("created_at"); it != d.end() && it->is_number_integer()) r.CreatedAt = it->get<std::int64_t>();
    return r;
  }
  BenchmarkImportError e{env->code, env->message};
  return base::Error::WithPayload(e.text(), e);
}

}  // namespace tollvane::api
