// The fake service with a signed-in account for the window tests: its
// device sign-in, user record (with a picture it serves itself), status,
// relay key and models, a month of usage with its latest calls, feedback
// intake and the signed benchmark import.
// Prints its URL on the first line and serves until its standard input
// closes.
//   fake_account_service [benchmark record file [port]]
// Each benchmark import whose signature checks out is appended to the
// record file, one body a line. A port given (that of an earlier run) brings
// the service back at the address a client signed in to, after a test took
// it away.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>

#include "tests/support/fake_service.h"
#include "tests/support/hmac_hex.h"

using tollvane::testsupport::FakeReply;
using tollvane::testsupport::FakeService;

namespace {

// The service's own check of a benchmark import: the body up to the
// signature, closed, is the signed text, and the signature is its HMAC-SHA256
// under the caller's access token, in lower-case hex.
bool signatureHolds(const std::string& body, const std::string& token) {
  const std::string marker = R"(,"signature":")";
  const auto at = body.rfind(marker);
  if (at == std::string::npos || body.size() < at + marker.size() + 2 || body.substr(body.size() - 2) != "\"}")
    return false;
  const std::string text = body.substr(0, at) + "}";
  const std::string sig = body.substr(at + marker.size(), body.size() - 2 - at - marker.size());
  return !sig.empty() && sig == tollvane::testsupport::hmacSha256Hex(token, text);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string benchmarkRecord = argc > 1 ? argv[1] : "";
  FakeService::Options options;
  if (argc > 2) options.port = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10));
  FakeService svc(options);
  svc.setTokens({{{"id", 9}, {"status", 1}, {"name", "default"}, {"key", "sk-relay-9"}}});
  svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500000}, {"usd_fx_rates", {{"EUR", 0.9}}}}));
  // A small orange square.
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
      0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
      0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  svc.route("GET", "/avatar.png",
            FakeReply{200, {{"Content-Type", "image/png"}}, std::string(png, png + sizeof png), {}, {}, false});
  svc.route("GET", "/api/user/self",
            FakeReply::Envelope({{"id", 42},
                                 {"username", "alice"},
                                 {"role", 1},
                                 {"quota", 6250000},
                                 {"avatar_url", svc.url() + "/avatar.png"}}));
  svc.route("POST", "/api/user/feedback", FakeReply::JSON({{"success", true}}));
  // One model for the Anthropic-speaking tools and one for the Responses API.
  svc.setModels(
      {{{"id", "claude-sonnet-4-5"}, {"owned_by", "anthropic"}, {"supported_endpoint_types", {"anthropic"}}},
       {{"id", "gpt-5.2"}, {"owned_by", "openai"}, {"supported_endpoint_types", {"openai", "openai-response"}}}});
  // A month of usage and the latest calls, so that the overview shows its
  // figures, chart, top models and recent calls.
  svc.route("GET", "/api/data/self", [](const tollvane::testsupport::RecordedRequest&) {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    tollvane::base::ojson days = tollvane::base::ojson::array();
    for (int d = 0; d < 30; ++d)
      for (const char* model : {"claude-sonnet-4-5", "gpt-5.2"})
        days.push_back({{"model_name", model},
                        {"created_at", now - d * 86400},
                        {"token_used", 1000 + 37 * d},
                        {"count", 3 + d % 4},
                        {"quota", 25000 + 1500 * (d % 7)}});
    return FakeReply::Envelope(days);
  });
  svc.route("GET", "/api/log/self", [](const tollvane::testsupport::RecordedRequest&) {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    tollvane::base::ojson items = tollvane::base::ojson::array();
    for (int i = 0; i < 8; ++i)
      items.push_back({{"id", 100 + i},
                       {"created_at", now - 90 * i},
                       {"type", 2},
                       {"model_name", i % 2 ? "gpt-5.2" : "claude-sonnet-4-5"},
                       {"quota", 1200 + 100 * i},
                       {"prompt_tokens", 800 + i},
                       {"completion_tokens", 200 + i},
                       {"use_time", 2}});
    return FakeReply::Envelope({{"items", items}, {"total", 8}});
  });
  svc.route(
      "POST", "/api/user/quality/benchmark-runs", [benchmarkRecord](const tollvane::testsupport::RecordedRequest& r) {
        const std::string auth = r.header("Authorization");
        if (auth.rfind("Bearer ", 0) != 0 || !signatureHolds(r.body, auth.substr(7)))
          return FakeReply::EnvelopeError("", "invalid_signature");
        const auto body = r.json();
        if (!body.is_object() || !body.contains("run_id") || !body["run_id"].is_string() || !body.contains("results") ||
            !body["results"].is_array())
          return FakeReply::EnvelopeError("bad body", "invalid_benchmark");
        if (!benchmarkRecord.empty()) {
          std::ofstream out(benchmarkRecord, std::ios::app);
          out << r.body << "\n";
        }
        return FakeReply::Envelope(
            {{"run_id", body["run_id"]}, {"imported_results", body["results"].size()}, {"created_at", 1765700000}});
      });
  std::cout << svc.url() << std::endl;
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}
