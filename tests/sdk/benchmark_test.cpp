// The signed benchmark import: the canonical text (Go's escaping and float
// text) and its HMAC, checked by the fake service against an independent
// computation, and the service's refusals.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "sdk/api/benchmark.h"
#include "tests/support/fake_service.h"
#include "tests/support/hmac_hex.h"

namespace tollvane::api {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

using testsupport::hmacSha256Hex;

BenchmarkRunUpload trickyRun() {
  BenchmarkRunUpload run;
  run.RunID = std::string("r<1>&\xe2\x80\xa8\xe2\x80\xa9\xff\"\\\n\r\t\b\f\x01\x7f") + "é";
  run.RepositoryDigest = "sha256:aa";
  run.TaskDigest = "sha256:bb";
  run.Grader = "tests-v1";
  run.Results = {
      {"codex", "b", 7, 123456.789, 5},   {"claude", "z", -1, 0.0, std::numeric_limits<std::uint64_t>::max()},
      {"codex", "a", 3, 1e21, 1},         {"aider", "m", 0, 5e-7, 2},
      {"aider", "l", 0, std::nullopt, 3}, {"Zed", "x", 1, 0.1, 4},
  };
  return run;
}

// Written out by hand from the encoding rules, not by the encoder under test.
const std::string kTrickySigned =
    R"({"version":1,"run_id":"r\u003c1\u003e\u0026\u2028\u2029\ufffd\"\\\n\r\t\b\f\u0001)"
    "\x7f"
    "é"
    R"(","repository_digest":"sha256:aa","task_digest":"sha256:bb","grader":"tests-v1","results":[)"
    R"({"harness":"Zed","model":"x","score":1,"cost_usd":0.1,"duration_ms":4},)"
    R"({"harness":"aider","model":"l","score":0,"duration_ms":3},)"
    R"({"harness":"aider","model":"m","score":0,"cost_usd":5e-7,"duration_ms":2},)"
    R"({"harness":"claude","model":"z","score":-1,"cost_usd":0,"duration_ms":18446744073709551615},)"
    R"({"harness":"codex","model":"a","score":3,"cost_usd":1e+21,"duration_ms":1},)"
    R"({"harness":"codex","model":"b","score":7,"cost_usd":123456.789,"duration_ms":5}]})";

class BenchmarkImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc.route("POST", "/api/user/quality/benchmark-runs", [this](const testsupport::RecordedRequest& r) {
      // The service's own check: the body up to the signature is the signed
      // text without its closing brace, and the signature is its HMAC.
      const std::string marker = R"(,"signature":")";
      const auto at = r.body.rfind(marker);
      if (at == std::string::npos || r.body.substr(r.body.size() - 2) != "\"}")
        return FakeReply::EnvelopeError("bad body", "invalid_benchmark");
      const std::string text = r.body.substr(0, at) + "}";
      const std::string sig = r.body.substr(at + marker.size(), r.body.size() - 2 - at - marker.size());
      const std::string token = r.header("Authorization").substr(7);
      if (sig != hmacSha256Hex(token, text)) return FakeReply::EnvelopeError("", "invalid_signature");
      signedText = text;
      return FakeReply::Envelope({{"run_id", "srv-1"}, {"imported_results", 6}, {"created_at", 1765700000}});
    });
  }
  Client client(std::int64_t user = 42) { return Client::New(svc.url(), "tok-Ω", {}).WithUserID(user); }

  FakeService svc{FakeService::Options{.defaults = false}};
  std::string signedText;
};

TEST_F(BenchmarkImportTest, SignatureMatchesAnIndependentComputation) {
  auto c = client();
  auto r = ImportBenchmarkRun(base::Context(), &c, trickyRun());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->RunID, "srv-1");
  EXPECT_EQ(r->ImportedResults, 6);
  EXPECT_EQ(r->CreatedAt, 1765700000);
  EXPECT_EQ(signedText, kTrickySigned);
  auto sig = benchmarkImportSignature("tok-Ω", trickyRun());
  ASSERT_TRUE(sig.ok());
  EXPECT_EQ(*sig, hmacSha256Hex("tok-Ω", kTrickySigned));
  const auto req = svc.lastRequest();
  EXPECT_EQ(req->header("Tollvane-User-Id"), "42");
  EXPECT_EQ(req->body, kTrickySigned.substr(0, kTrickySigned.size() - 1) + R"(,"signature":")" + *sig + "\"}");
}

TEST_F(BenchmarkImportTest, OrderOfResultsDoesNotChangeTheSignature) {
  BenchmarkRunUpload a = trickyRun(), b = trickyRun();
  std::reverse(b.Results.begin(), b.Results.end());
  EXPECT_EQ(*benchmarkImportSignature("k", a), *benchmarkImportSignature("k", b));
  EXPECT_EQ(a.Results[0].Harness, "codex") << "the caller's list keeps its order";
}

TEST_F(BenchmarkImportTest, NoResultsAreNull) {
  BenchmarkRunUpload run{"r", "d1", "d2", "g", {}};
  auto c = client();
  ASSERT_TRUE(ImportBenchmarkRun(base::Context(), &c, run).ok());
  EXPECT_EQ(signedText, R"({"version":1,"run_id":"r","repository_digest":"d1","task_digest":"d2","grader":"g",)"
                        R"("results":null})");
  auto wire = canonicalBenchmarkWire(run);
  EXPECT_EQ(base::goMarshal(*wire), R"({"version":1,"run_id":"r","repository_digest":"d1","task_digest":"d2",)"
                                    R"("grader":"g","results":null,"signature":""})");
}

TEST_F(BenchmarkImportTest, FailuresBeforeAnythingIsSent) {
  auto noUser = client(0);
  auto r = ImportBenchmarkRun(base::Context(), &noUser, trickyRun());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "not signed in");
  EXPECT_EQ(ImportBenchmarkRun(base::Context(), nullptr, trickyRun()).error().message(), "not signed in");
  BenchmarkRunUpload nan = trickyRun();
  nan.Results[0].CostUSD = std::nan("");
  auto c = client();
  EXPECT_FALSE(ImportBenchmarkRun(base::Context(), &c, nan).ok());
  nan.Results[0].CostUSD = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(ImportBenchmarkRun(base::Context(), &c, nan).ok());
  EXPECT_EQ(svc.requests().size(), 0u);
}

TEST_F(BenchmarkImportTest, RefusalsCarryTheServiceCode) {
  struct Case {
    FakeReply reply;
    std::string code, text;
    int status;
  } cases[] = {
      {FakeReply::EnvelopeError("digest mismatch", "invalid_benchmark"), "invalid_benchmark", "digest mismatch", 0},
      {FakeReply::EnvelopeError("", "benchmark_conflict"), "benchmark_conflict", "benchmark_conflict", 0},
      {FakeReply::JSON({{"success", true}, {"data", nullptr}, {"message", ""}, {"code", "odd"}}), "odd", "odd", 0},
      {FakeReply::JSON({{"success", false}, {"message", "go away"}}, 409), "", "", 409},
  };
  for (const auto& c : cases) {
    svc.route("POST", "/api/user/quality/benchmark-runs", c.reply);
    auto cl = client();
    auto r = ImportBenchmarkRun(base::Context(), &cl, trickyRun());
    ASSERT_FALSE(r.ok());
    if (c.status) {
      const auto* api = base::as<APIError>(r.error());
      ASSERT_NE(api, nullptr);
      EXPECT_EQ(api->StatusCode, c.status);
      continue;
    }
    const auto* e = base::as<BenchmarkImportError>(r.error());
    ASSERT_NE(e, nullptr) << r.error().message();
    EXPECT_EQ(e->Code, c.code);
    EXPECT_EQ(r.error().message(), c.text);
  }
}

}  // namespace
}  // namespace tollvane::api
