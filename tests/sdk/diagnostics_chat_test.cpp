// The diagnostics chat client against the fake service: the whole answer,
// and the strict reading of the streamed answer.
#include <gtest/gtest.h>

#include "sdk/api/diagnostics_chat.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::api {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

class DiagnosticsChatTest : public ::testing::Test {
 protected:
  FakeService svc;
  testsupport::ScopedEnv env{"HTTP_PROXY", std::nullopt};
  DiagnosticChatRequest req{"codex", {{"user", "why?"}}, {{"", "relay", "fail", "", "top up"}}};

  struct Outcome {
    std::vector<std::string> deltas;
    base::Result<DiagnosticChatResult> result = base::Error::New("not run");
  };
  Outcome stream(std::vector<std::string> lines, int status = 200) {
    std::string body;
    for (auto& l : lines) body += l + "\n";
    svc.route("POST", "/api/desktop/diagnostics/chat/stream",
              FakeReply{.status = status, .headers = {{"Content-Type", "application/x-ndjson"}}, .body = body});
    Outcome o;
    Client c = Client::New(svc.url(), "tok", {});
    o.result = DiagnosticChatStream(
        c, base::Context::Background(),
        [&o](const std::string& d) {
          o.deltas.push_back(d);
          return base::Error();
        },
        req);
    return o;
  }
  static std::string delta(const std::string& d) { return R"({"version":2,"type":"delta","delta":")" + d + "\"}"; }
  static std::string done(const std::string& model = kDiagnosticChatModel, int remaining = 3) {
    return R"({"version":2,"type":"done","model":")" + model + R"(","remaining_today":)" + std::to_string(remaining) +
           "}";
  }
};

TEST_F(DiagnosticsChatTest, StreamDeliversDeltasAndCompletion) {
  Outcome o = stream({delta("Hel"), delta("lo"), done()});
  ASSERT_TRUE(o.result.ok()) << o.result.error().message();
  EXPECT_EQ(o.deltas, (std::vector<std::string>{"Hel", "lo"}));
  EXPECT_EQ(o.result->Message, "");
  EXPECT_EQ(o.result->Model, "deepseek-v4-flash");
  EXPECT_EQ(o.result->RemainingToday, 3);
  auto r = svc.requests("POST", "/api/desktop/diagnostics/chat/stream");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].header("Accept"), "application/x-ndjson");
  EXPECT_EQ(r[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(
      r[0].body,
      R"({"target_id":"codex","messages":[{"role":"user","content":"why?"}],"diagnostics":[{"name":"relay","status":"fail","hint":"top up"}]})");
}

TEST_F(DiagnosticsChatTest, StreamShapesThatAreRefused) {
  const std::string big(8192, 'x');
  struct Case {
    std::vector<std::string> lines;
    std::string err;
    std::size_t deltas;
  };
  const std::vector<Case> cases = {
      {{done()}, "invalid diagnostic stream completion", 0},
      {{delta("a"), done("DeepSeek-v4-flash")}, "invalid diagnostic stream completion", 1},
      {{delta("a"), done(kDiagnosticChatModel, 21)}, "invalid diagnostic stream completion", 1},
      {{delta("a"), done(kDiagnosticChatModel, -1)}, "invalid diagnostic stream completion", 1},
      {{delta("a"), done(), done()}, "invalid diagnostic stream completion", 1},
      {{delta("a"), done(), delta("b")}, "invalid diagnostic stream delta", 1},
      {{R"({"version":1,"type":"delta","delta":"a"})"}, "invalid diagnostic stream", 0},
      {{R"({"version":2,"type":"delta","delta":"a","extra":1})"}, "invalid diagnostic stream", 0},
      {{""}, "invalid diagnostic stream", 0},
      {{R"({"version":2,"type":"delta","delta":""})"}, "invalid diagnostic stream delta", 0},
      {{R"({"version":2,"type":"ping"})"}, "invalid diagnostic stream event", 0},
      {{delta("a"), delta("b")}, "truncated diagnostic stream", 2},
      {{}, "truncated diagnostic stream", 0},
      {{delta(big), delta("y")}, "diagnostic stream reply too large", 1},
      {{delta("a"), R"({"version":2,"type":"error","code":"daily_limit_reached"})"},
       "diagnostic chat stream: daily_limit_reached",
       1},
      {{delta("a"), done(), R"({"version":2,"type":"error","code":"unavailable"})"},
       "diagnostic chat stream: unavailable",
       1},
      {{R"({"version":2,"type":"error","code":"teapot"})"}, "invalid diagnostic stream error", 0},
  };
  for (const auto& c : cases) {
    Outcome o = stream(c.lines);
    ASSERT_FALSE(o.result.ok()) << c.err;
    EXPECT_EQ(o.result.error().message(), c.err);
    EXPECT_EQ(o.deltas.size(), c.deltas) << c.err;
  }
  Outcome exact = stream({delta(big), done()});
  EXPECT_TRUE(exact.result.ok()) << "8192 bytes of deltas are allowed";

  Outcome limited = stream({"slow down"}, 429);
  const auto* e = base::as<APIError>(limited.result.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->StatusCode, 429);
  EXPECT_EQ(limited.result.error().message(), "tollvane api 429: slow down\n");
  Outcome errLine = stream({R"({"version":2,"type":"error","code":"daily_limit_reached"})"});
  ASSERT_NE(base::as<DiagnosticChatStreamError>(errLine.result.error()), nullptr);
}

TEST_F(DiagnosticsChatTest, CallbackErrorStopsTheStream) {
  svc.route("POST", "/api/desktop/diagnostics/chat/stream", FakeReply::Text(delta("a") + "\n" + delta("b") + "\n"));
  int calls = 0;
  auto r = DiagnosticChatStream(
      Client::New(svc.url(), "", {}), base::Context::Background(),
      [&calls](const std::string&) {
        ++calls;
        return base::Error::New("closed pipe");
      },
      req);
  EXPECT_EQ(r.error().message(), "closed pipe");
  EXPECT_EQ(calls, 1);
}

TEST_F(DiagnosticsChatTest, WholeAnswer) {
  svc.route("POST", "/api/desktop/diagnostics/chat",
            FakeReply::Envelope({{"message", "Top up."}, {"model", "deepseek-v4-flash"}, {"remaining_today", 4}}));
  auto r = DiagnosticChat(Client::New(svc.url(), "tok", {}), base::Context::Background(), req);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->Message, "Top up.");
  EXPECT_EQ(r->RemainingToday, 4);
  svc.route("POST", "/api/desktop/diagnostics/chat", FakeReply::EnvelopeError("not today"));
  EXPECT_EQ(DiagnosticChat(Client::New(svc.url(), "tok", {}), base::Context::Background(), req).error().message(),
            "diagnostic chat rejected: not today");
}

}  // namespace
}  // namespace tollvane::api
