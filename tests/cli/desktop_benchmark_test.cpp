// The desktop app's benchmark commands run in-process against the fake
// service and fake tools: the catalogue, the agent's argument lists and the
// Claude Code check, and the upload's strict frame and outcome codes.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/json.h"
#include "cli/app/launch_env.h"
#include "cli/cmd/desktop_benchmark/agent.h"
#include "cli/cmd/desktop_benchmark/catalog.h"
#include "cli/cmd/desktop_benchmark/upload.h"
#include "cli/internal/tools/tool.h"
#include "fake_context.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeReply;
using testsupport::ojson;
using W = std::vector<std::string>;

// Gives each test a saved login for user 42 at the fake service, one relay key, and an empty
// directory at the front of PATH where scripts can stand in for installed tools.
class BenchmarkTest : public testing_env::TempConfigEnv {
 protected:
  void SetUp() override {
    TempConfigEnv::SetUp();
    // The test's directory comes first, so a script written there wins over an installed tool of
    // the same name. The system directories stay for the commands the scripts themselves need.
    f_.env.put("PATH", bin_.path().string() + ":/usr/bin:/bin");
    svc_.setTokens({ojson{{"id", 7}, {"key", "sk-relay-1"}, {"status", 1}, {"group", ""}, {"system_managed", true}}});
    config::Credentials c;
    // The address and the user id below are what the upload tests repeat as the frame's owner, so
    // changing either here makes those uploads fail the owner check.
    c.APIBase = svc_.url();
    c.AccessToken = "access-1";
    c.UserID = 42;
    // Save returns an error value that is true on failure, hence the inverted assertion, as with
    // the other calls here that return one.
    ASSERT_FALSE(store().Save(c));
  }
  // Each call writes the same file, so a later task replaces an earlier one. The stream is a
  // temporary, destroyed at the end of its statement, so the text is on disk before the path is
  // returned.
  fs::path task(const std::string& text) {
    const fs::path p = bin_.path() / "task.md";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  testsupport::TempDir bin_;
  testsupport::FakeService svc_;
  testing_env::FakeContext f_{home_};
};

// ---- catalogue -------------------------------------------------------------

TEST_F(BenchmarkTest, CatalogueListsTheTwentyHarnessesInOrder) {
  std::vector<ojson> models;
  // One model more than the 64 a harness may list, so the cut and its flag can both be seen.
  for (int i = 0; i < 65; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "m-%02d", i);
    models.push_back(ojson{{"id", id}, {"supported_endpoint_types", {"openai", "openai-response", "anthropic"}}});
  }
  // Two ids that must not reach the listing: one of 257 characters and one containing a tab. The
  // loop over the harnesses below checks that neither appears.
  models.push_back(ojson{{"id", std::string(257, 'x')}, {"supported_endpoint_types", {"openai"}}});
  models.push_back(ojson{{"id", "a\tb"}, {"supported_endpoint_types", {"openai"}}});
  svc_.setModels(models);
  ASSERT_FALSE(BenchmarkCatalog(f_.ctx, {}));
  const std::string line = f_.out.str();
  ASSERT_EQ(line.back(), '\n');
  // The whole output is parsed strictly, so anything printed besides the one JSON record would
  // fail the test.
  auto rec = base::parseStrict(line);
  ASSERT_TRUE(rec.ok()) << line;
  EXPECT_EQ((*rec)["version"], 1);
  std::vector<std::string> ids;
  for (const auto& h : (*rec)["harnesses"]) ids.push_back(h["harness"]);
  // The order is part of the contract, so this compares a list and not a set.
  EXPECT_EQ(ids, (W{"claude",    "codex",    "opencode", "aider",     "goose",     "crush",   "cline",
                    "openclaw",  "continue", "kilo",     "pi",        "vibe",      "copilot", "droid",
                    "openhands", "forge",    "grok",     "qwen_code", "kimi_code", "hermes"}));
  for (const auto& h : (*rec)["harnesses"]) {
    ASSERT_TRUE(h["models"].is_array());
    EXPECT_LE(h["models"].size(), 64u);
    for (const auto& m : h["models"]) {
      EXPECT_NE(m.get<std::string>().size(), 257u);
      EXPECT_EQ(m.get<std::string>().find('\t'), std::string::npos);
    }
  }
  const auto& codex = (*rec)["harnesses"][1];
  // 65 usable models go in and 64 come out, with truncated set to tell the reader that the list is
  // incomplete.
  EXPECT_EQ(codex["models"].size(), 64u);
  EXPECT_EQ(codex["truncated"], true);
  // The models are requested with the relay key, not with the login's access token "access-1".
  EXPECT_EQ(svc_.lastRequest()->header("Authorization"), "Bearer sk-relay-1");
}

TEST_F(BenchmarkTest, CatalogueWithoutUsableModelsAndItsFailures) {
  svc_.setModels({});
  ASSERT_FALSE(BenchmarkCatalog(f_.ctx, {}));
  auto rec = base::parseStrict(f_.out.str());
  ASSERT_TRUE(rec.ok());
  // With no models a harness keeps its entry with an empty list, and an empty list is not a
  // truncated one.
  EXPECT_EQ((*rec)["harnesses"][0].dump(), R"({"harness":"claude","models":[],"truncated":false})");
  EXPECT_EQ(BenchmarkCatalog(f_.ctx, {"x"}).message(), "desktop-benchmark-catalog accepts no arguments");
  ASSERT_FALSE(store().Delete());
  // Matched by identity and not by text, so callers can recognise a missing login however the
  // message is worded.
  EXPECT_TRUE(base::is(BenchmarkCatalog(f_.ctx, {}), config::ErrNotLoggedIn));
}

// ---- agent -----------------------------------------------------------------

TEST_F(BenchmarkTest, AgentArgumentsPerHarness) {
  const std::string t = "Fix the bug.\nThen run the tests.";
  // The blank space around the task is removed, but the newline inside it must survive, because
  // the whole text travels as a single argument.
  const std::string file = task("\n  " + t + "  \n").string();
  struct Case {
    std::string harness;
    // The first word is the tool's catalogue name, which can differ from the harness name:
    // qwen_code becomes qwen-code and kimi_code becomes kimi-code. What follows "--" is meant for
    // the tool itself, and where the task goes among those words depends on the tool.
    W want;
  } cases[] = {
      {"claude",
       {"claude", "--model", "m", "--", "--bare", "--no-session-persistence", "--add-dir", ".", "-p", t,
        "--output-format", "stream-json", "--verbose", "--dangerously-skip-permissions"}},
      {"codex", {"codex", "--model", "m", "--", "exec", "--json", "--dangerously-bypass-approvals-and-sandbox", t}},
      {"opencode", {"opencode", "--model", "m", "--", "run", "--format", "json", "--auto", t}},
      {"aider",
       {"aider", "--model", "m", "--", "--message", t, "--yes-always", "--no-auto-commits", "--input-history-file",
        file + ".aider.input.history", "--chat-history-file", file + ".aider.chat.history.md", "--llm-history-file",
        file + ".aider.llm.history"}},
      {"goose",
       {"goose", "--model", "m", "--", "run", "--text", t, "--no-session", "--stats", "--output-format", "json"}},
      {"crush", {"crush", "--model", "m", "--", "run", "--quiet", t}},
      {"cline", {"cline", "--model", "m", "--", t, "--json", "--auto-approve", "true"}},
      {"openclaw", {"openclaw", "--model", "m", "--", "agent", "--local", "--message", t, "--json"}},
      {"continue", {"continue", "--model", "m", "--", "--print", t, "--auto", "--format", "json"}},
      {"kilo", {"kilo", "--model", "m", "--", "run", "--format", "json", "--auto", t}},
      {"pi", {"pi", "--model", "m", "--", "--print", "--mode", "json", "--approve", t}},
      {"vibe", {"vibe", "--model", "m", "--", "--prompt", t, "--output", "streaming", "--auto-approve", "--trust"}},
      {"copilot", {"copilot", "--model", "m", "--", "--prompt", t, "--output-format", "json", "--allow-all"}},
      {"droid",
       {"droid", "--model", "m", "--", "exec", "--output-format", "stream-json", "--skip-permissions-unsafe", t}},
      {"openhands",
       {"openhands", "--model", "m", "--", "--override-with-envs", "--headless", "--json", "--always-approve", "--task",
        t}},
      {"forge", {"forge", "--model", "m", "--", "--prompt", t}},
      {"grok",
       {"grok", "--model", "m", "--", "--single", t, "--output-format", "streaming-messages-json", "--always-approve"}},
      {"qwen_code", {"qwen-code", "--model", "m", "--", "--prompt", t, "--output-format", "stream-json", "--yolo"}},
      {"kimi_code", {"kimi-code", "--model", "m", "--", "--prompt", t, "--output-format", "stream-json", "--auto"}},
      {"hermes", {"hermes", "--model", "m", "--", "--oneshot", t, "--yolo", "--accept-hooks"}},
  };
  for (const auto& c : cases) {
    // Mixes both flag spellings, "--model=m" and a separate value, and pads the harness name with
    // spaces that must be trimmed before it is looked up.
    auto args = benchmarkAgentUseArgs(f_.ctx, {"--tool", " " + c.harness + " ", "--model=m", "--task-file", file});
    // Must stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(args.ok()) << c.harness << ": " << args.error().message();
    EXPECT_EQ(*args, c.want) << c.harness;
    auto tool = tools::Lookup(c.want[0]);
    EXPECT_TRUE(tool.ok()) << "every harness names a catalogue tool: " << c.want[0];
  }
}

TEST_F(BenchmarkTest, AgentRefusals) {
  const std::string ok = task("do it").string();
  const fs::path big = bin_.path() / "big.md";
  const fs::path blank = bin_.path() / "blank.md";
  // One byte over the limit of 262144.
  std::ofstream(big) << std::string(262145, 'a');
  std::ofstream(blank) << "  \n\t\n";
  const std::string sizeMsg = "benchmark task must be a non-empty regular file no larger than 262144 bytes";
  // A harness name in the wrong case is unknown, and a blank model counts as not given. A
  // directory gets the same message as an oversized file, while a missing file reports the
  // system's error. A file holding only blank space passes the size check and is refused
  // afterwards as empty.
  struct Case {
    W words;
    std::string err;
  } cases[] = {
      {{"--tool", "Claude", "--model", "m", "--task-file", ok}, "benchmark harness \"Claude\" is not supported"},
      {{"--tool", "codex", "--model", " ", "--task-file", ok},
       "desktop-benchmark-agent requires --tool, --model, and --task-file"},
      {{"--tool", "codex", "--model", "m", "--task-file", ok, "extra"}, "desktop-benchmark-agent accepts flags only"},
      {{"--tool", "codex", "--model", "m", "--task-file", big.string()}, sizeMsg},
      {{"--tool", "codex", "--model", "m", "--task-file", bin_.path().string()}, sizeMsg},
      {{"--tool", "codex", "--model", "m", "--task-file", blank.string()}, "benchmark task is empty"},
      {{"--tool", "codex", "--model", "m", "--task-file", (bin_.path() / "missing").string()},
       "read benchmark task: No such file or directory"},
      {{"--bogus"}, "flag provided but not defined: -bogus"},
  };
  for (const auto& c : cases) {
    auto r = benchmarkAgentUseArgs(f_.ctx, c.words);
    ASSERT_FALSE(r.ok()) << c.err;
    EXPECT_EQ(r.error().message(), c.err);
  }
  // The largest task is accepted by the check, one byte more is not.
  std::ofstream(big, std::ios::trunc) << std::string(262144, 'a');
  // There are two limits. At 262144 bytes the file check passes, but the task must also fit in one
  // command-line argument, and that smaller limit refuses it with a different message.
  auto r = benchmarkAgentUseArgs(f_.ctx, {"--tool", "codex", "--model", "m", "--task-file", big.string()});
  ASSERT_FALSE(r.ok()) << "larger than one argument may be on this platform";
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // number that ends the message is left open because it depends on the platform.
  EXPECT_EQ(r.error().message().rfind("invalid_request: benchmark task is 262144 bytes, more than the ", 0), 0u)
      << r.error().message();
  // A task of exactly the argument limit is accepted, so the limit is inclusive.
  std::ofstream(big, std::ios::trunc) << std::string(benchmarkTaskArgumentLimit(), 'a');
  EXPECT_TRUE(benchmarkAgentUseArgs(f_.ctx, {"--tool", "codex", "--model", "m", "--task-file", big.string()}).ok());
}

TEST_F(BenchmarkTest, ClaudeHelpOptions) {
  // An option counts only as a whole word: "--barest" doesn't provide "--bare", while a comma, a
  // tab or a space may follow the name. The message names the option that is missing.
  struct Case {
    std::string help;
    std::string err;  // empty: passes
  } cases[] = {
      {"Options:\n  --bare  minimal\n  --no-session-persistence\tno saving\n", ""},
      {"  --bare, -b\n  --no-session-persistence,\n", ""},
      {"  --bare\n",
       "installed Claude Code does not support --no-session-persistence, which is required for isolated "
       "benchmarks; run `claude update` and try again"},
      {"  --barest\n  --no-session-persistence\n",
       "installed Claude Code does not support --bare, which is required "
       "for isolated benchmarks; run `claude update` and try again"},
  };
  // No error has an empty message, so passing and failing rows share one comparison.
  for (const auto& c : cases) EXPECT_EQ(benchmarkClaudeIsolationHelpError(c.help).message(), c.err) << c.help;
}

TEST_F(BenchmarkTest, ClaudePreflightRunsTheInstalledHelp) {
  auto claude = tools::Lookup("claude");
  ASSERT_TRUE(claude.ok());
  // HOME is the script directory too, so a search for the tool under the home directory stays
  // inside the test's own files.
  f_.env.put("HOME", bin_.path().string());
  EXPECT_FALSE(benchmarkClaudeIsolationPreflight(f_.processes, app::toolLaunchEnv(f_.ctx), *claude))
      << "no claude: the launch reports it";
  // Each script below replaces the one before, so every check sees a different installed version.
  tools::testutil::writeScript(bin_.path(), "claude", "echo '  --bare'; echo '  --no-session-persistence'");
  EXPECT_FALSE(benchmarkClaudeIsolationPreflight(f_.processes, app::toolLaunchEnv(f_.ctx), *claude));
  tools::testutil::writeScript(bin_.path(), "claude", "echo '  --bare'");
  EXPECT_NE(benchmarkClaudeIsolationPreflight(f_.processes, app::toolLaunchEnv(f_.ctx), *claude)
                .message()
                .find("does not support --no-session-persistence"),
            std::string::npos);
  // A help run that fails is reported as unverified, with its exit status, and not as a missing
  // option, since its output proves nothing.
  tools::testutil::writeScript(bin_.path(), "claude", "exit 3");
  EXPECT_EQ(benchmarkClaudeIsolationPreflight(f_.processes, app::toolLaunchEnv(f_.ctx), *claude).message(),
            "could not verify Claude Code benchmark isolation support; run `claude update` and try again: exit "
            "status 3");
  // The refusal comes before anything is launched.
  base::Error e = BenchmarkAgent(f_.ctx, {"--tool", "claude", "--model", "m", "--task-file", task("x").string()});
  ASSERT_TRUE(e);
  EXPECT_TRUE(f_.launcher.runs.empty());
}

TEST_F(BenchmarkTest, ClaudePreflightReportsAHelpRunThatEndedBadly) {
  auto claude = tools::Lookup("claude");
  ASSERT_TRUE(claude.ok());
  f_.env.put("HOME", bin_.path().string());
  // The file has to exist, because without an installed tool the check passes before it runs
  // anything. Its contents don't matter: the hook set below supplies the result of the run.
  tools::testutil::writeScript(bin_.path(), "claude", "exit 0");
  const std::string prefix =
      "could not verify Claude Code benchmark isolation support; run `claude update` and try again: ";
  // Builds the result of a run that started but was ended by a signal, with or without the time
  // limit having expired.
  const auto ended = [](bool timedOut, int signal) {
    platform::Captured c;
    c.timedOut = timedOut;
    c.status.signal = signal;
    return base::Result<platform::Captured>(c);
  };
  struct Case {
    // Holds either a finished run or an error, so the table can also cover a process that never
    // started.
    base::Result<platform::Captured> answer;
    std::string want;
  } cases[] = {
      {ended(true, 9), prefix + "signal: killed"},
      {ended(false, 11), prefix + "signal: 11"},
      {base::Error::New("fork/exec: no memory"), prefix + "fork/exec: no memory"},
  };
  for (const Case& c : cases) {
    // Calls add up across rows; clearing them makes the count of one below mean this row's run
    // alone.
    f_.processes.calls.clear();
    // The hook refers to the current row instead of copying it, so it is set again for each row
    // and must not be called once the loop is over.
    f_.processes.onRun = [&](const platform::SpawnOptions&) { return c.answer; };
    EXPECT_EQ(benchmarkClaudeIsolationPreflight(f_.processes, app::toolLaunchEnv(f_.ctx), *claude).message(), c.want);
    ASSERT_EQ(f_.processes.calls.size(), 1u);
    const auto& call = f_.processes.calls[0];
    // The program is run by its full path but sees the plain name "claude" as its own, which is
    // why argv and argv0 differ.
    EXPECT_EQ(call.opt.argv, (std::vector<std::string>{(bin_.path() / "claude").string(), "--help"}));
    EXPECT_EQ(call.opt.argv0, "claude");
    // The help run is limited to five seconds, so an installed tool that hangs can't block the
    // benchmark.
    EXPECT_EQ(call.timeout, std::chrono::milliseconds(5000));
  }
}

TEST_F(BenchmarkTest, AgentLaunchesThroughUseWithoutRememberingTheModel) {
  svc_.setModels({ojson{{"id", "gpt-5"}, {"supported_endpoint_types", {"openai", "openai-response"}}}});
  // The tool has to be found on PATH before a launch; the launcher is a fake that records the run.
  tools::testutil::writeScript(bin_.path(), "opencode", "exit 0");
  base::Error e =
      BenchmarkAgent(f_.ctx, {"--tool", "opencode", "--model", "gpt-5", "--task-file", task("hi").string()});
  ASSERT_FALSE(e) << e.message();
  ASSERT_EQ(f_.launcher.runs.size(), 1u);
  EXPECT_EQ(f_.launcher.runs[0].tool, "opencode");
  const W& args = f_.launcher.runs[0].args;
  // Guards the iterator arithmetic on the next line, which would step before the beginning of a
  // shorter list.
  ASSERT_GE(args.size(), 5u);
  // Only the last five words are compared, which leaves the launch free to put its own arguments
  // in front.
  EXPECT_EQ(W(args.end() - 5, args.end()), (W{"run", "--format", "json", "--auto", "hi"}));
  // A settings file that was never written reads as empty text and passes too, since then nothing
  // was remembered.
  const std::string text = base::readFile(configDir_ / "settings.json").value_or("");
  EXPECT_EQ(text.find("gpt-5"), std::string::npos) << "the benchmark's model is never remembered: " << text;
}

// ---- upload ----------------------------------------------------------------

class UploadTest : public BenchmarkTest {
 protected:
  // The extra text is placed just before the closing brace, so it must begin with a comma. No
  // newline is added; callers append one where it matters.
  std::string frame(const std::string& extra = "") {
    return R"({"owner_user_id":42,"owner_api_base":")" + svc_.url() +
           R"(","run_id":"run-1","repository_digest":"d1","task_digest":"d2","grader":"g","results":[)"
           R"({"harness":"codex","model":"gpt-5","score":3,"cost_usd":0.25,"duration_ms":1200}])" +
           extra + "}";
  }
  struct Out {
    base::Error err;
    std::string out;
  };
  // Makes a fresh context for each upload because the input is fixed when the context is built. It
  // uses the same home, so it finds the login saved during set-up, and its output starts empty.
  Out upload(const std::string& input, W words = {"--stdin", "--format=json"}) {
    testing_env::FakeContext f(home_, input);
    base::Error e = BenchmarkUpload(f.ctx, words);
    return {e, f.out.str()};
  }
};

TEST_F(UploadTest, SuccessWritesTheReceipt) {
  svc_.route("POST", "/api/user/quality/benchmark-runs",
             FakeReply::Envelope({{"run_id", "srv-9"}, {"imported_results", 1}, {"created_at", 1}}));
  auto r = upload(frame() + "\n");
  ASSERT_FALSE(r.err) << r.err.message();
  // The receipt passes on the run id and the count, but not the created_at that the service also
  // sent.
  EXPECT_EQ(r.out, "{\"ok\":true,\"run_id\":\"srv-9\",\"imported_results\":1}\n");
  const auto req = svc_.lastRequest();
  // An upload goes out under the user's access token, whereas the model listing uses the relay
  // key.
  EXPECT_EQ(req->header("Authorization"), "Bearer access-1");
  EXPECT_EQ(req->json()["results"][0]["cost_usd"], 0.25);
  // The frame contains no signature, so the command has to add it. Only its length is checked
  // here.
  EXPECT_EQ(req->json()["signature"].get<std::string>().size(), 64u);
}

TEST_F(UploadTest, StrictFrame) {
  // Leaves room for one more byte. With a frame of 300 bytes the pad is 16083, and the single
  // space in the first row brings the line to 16384. The newline isn't counted, and spaces after a
  // JSON value are allowed, so only the size decides between the first two rows.
  const std::string pad(16384 - frame().size() - 1, ' ');
  struct Case {
    std::string input;
    bool valid;
  } cases[] = {
      {frame() + pad + " \n", true},            // 16,384 bytes and a newline
      {frame() + pad + "  \n", false},          // one byte more
      {frame(), true},                          // no newline at the end of the input
      {frame() + " " + frame() + "\n", false},  // a second value
      {frame(R"(,"extra":1)") + "\n", false},   // unknown key
      {R"({"results":[{"harness":"a","oops":1}]})"
       "\n",
       false},  // unknown key below
      {R"({"owner_user_id":"42"})"
       "\n",
       false},  // wrong type
      {R"({"results":[{"duration_ms":-1}]})"
       "\n",
       false},
      {"\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    auto r = decodeBenchmarkUpload(in);
    EXPECT_EQ(r.ok(), c.valid) << c.input.substr(0, 80) << " (" << c.input.size() << " bytes)";
    if (!r.ok()) {
      // Every refusal has the same message, whether the cause is size, syntax, an unknown key or a
      // wrong type.
      EXPECT_EQ(r.error().message(), "invalid benchmark upload");
    }
  }
  // A second line is ignored, whereas a second value on the first line is refused in the table
  // above.
  std::istringstream in(frame() + "\ntrailing line");
  auto r = decodeBenchmarkUpload(in);
  ASSERT_TRUE(r.ok()) << "only the first line is read";
  EXPECT_EQ(r->OwnerUserID, 42);
  // Must stop the test on failure, because the next line indexes the first result.
  ASSERT_EQ(r->Run.Results.size(), 1u);
  EXPECT_EQ(r->Run.Results[0].CostUSD, 0.25);
}

TEST_F(UploadTest, EveryOutcomeCode) {
  auto outcome = [](const std::string& code) { return "{\"ok\":false,\"code\":\"" + code + "\"}\n"; };
  // A failure is reported twice: the code goes into the one line of output, and err is the error
  // returned to the caller. The first three rows fail on their flags or input, so their reply is
  // left empty.
  struct Case {
    std::string name;
    W words;
    std::string input;
    FakeReply reply;
    // HTTP 400, 401 and 409 each have their own code, and 500 becomes "unavailable". Codes in an
    // error envelope are passed through when known; an unknown one such as "rate_limited" also
    // becomes "unavailable" but keeps its message. An envelope without a message uses its code as
    // the message.
    std::string code, err;
  } cases[] = {
      {"options",
       {"--stdin"},
       frame(),
       {},
       "invalid_benchmark",
       "desktop-benchmark-upload requires --stdin --format=json"},
      {"bad flag", {"--nope"}, frame(), {}, "invalid_benchmark", "flag provided but not defined: -nope"},
      {"frame", {"--stdin", "--format", "json"}, "{}{}", {}, "invalid_benchmark", "invalid benchmark upload"},
      {"http 400",
       {"--stdin", "--format=json"},
       frame(),
       FakeReply::JSON({{"message", "bad"}}, 400),
       "invalid_benchmark",
       "tollvane api 400: bad"},
      {"http 401",
       {"--stdin", "--format=json"},
       frame(),
       FakeReply::JSON({{"message", "who"}}, 401),
       "not_signed_in",
       "tollvane api 401: who"},
      {"http 409",
       {"--stdin", "--format=json"},
       frame(),
       FakeReply::JSON({{"message", "dup"}}, 409),
       "benchmark_conflict",
       "tollvane api 409: dup"},
      {"http 500",
       {"--stdin", "--format=json"},
       frame(),
       FakeReply::JSON({{"message", "down"}}, 500),
       "unavailable",
       "tollvane api 500: down"},
      {"signature",
       {"--stdin", "--format=json"},
       frame(),
       FakeReply::EnvelopeError("sig", "invalid_signature"),
       "invalid_signature",
       "sig"},
      {"conflict",
       {"--stdin", "--format=json"},
       frame(),
       FakeReply::EnvelopeError("", "benchmark_conflict"),
       "benchmark_conflict",
       "benchmark_conflict"},
      {"invalid",
       {"--stdin", "--format=json"},
       frame(),
       FakeReply::EnvelopeError("no", "invalid_benchmark"),
       "invalid_benchmark",
       "no"},
      {"signed out",
       {"--stdin", "--format=json"},
       frame(),
       FakeReply::EnvelopeError("", "not_signed_in"),
       "not_signed_in",
       "not_signed_in"},
      {"other code",
       {"--stdin", "--format=json"},
       frame(),
       FakeReply::EnvelopeError("odd", "rate_limited"),
       "unavailable",
       "odd"},
  };
  for (const auto& c : cases) {
    svc_.route("POST", "/api/user/quality/benchmark-runs", c.reply);
    auto r = upload(c.input, c.words);
    ASSERT_TRUE(r.err) << c.name;
    EXPECT_EQ(r.err.message(), c.err) << c.name;
    // Compares the whole output, so a failed upload must print exactly this one line.
    EXPECT_EQ(r.out, outcome(c.code)) << c.name;
  }
}

TEST_F(UploadTest, OwnerAndSessionChecks) {
  auto outcome = [](const std::string& code) { return "{\"ok\":false,\"code\":\"" + code + "\"}\n"; };
  std::string other = frame();
  // The owner id is the first field of the frame, so the first "42" found is the id, even if the
  // service's address contains the same digits.
  other.replace(other.find("42"), 2, "43");
  auto r = upload(other);
  EXPECT_EQ(r.err.message(), "benchmark owner changed");
  EXPECT_EQ(r.out, outcome("unavailable"));
  std::string base = frame();
  // The address is compared as exact text: a trailing slash alone makes it a different owner.
  base.replace(base.find(svc_.url()), svc_.url().size(), svc_.url() + "/");
  r = upload(base);
  EXPECT_EQ(r.err.message(), "benchmark owner changed");
  // Both mismatches are found before anything is sent, so no result reaches the service under the
  // wrong account.
  EXPECT_EQ(svc_.count("POST", "/api/user/quality/benchmark-runs"), 0u);

  // A credentials file that can't be parsed is "unavailable", not "not_signed_in"; that code is
  // for a login that is absent, as the deletion below shows.
  std::ofstream(configDir_ / "credentials.json", std::ios::trunc) << "{broken";
  r = upload(frame());
  EXPECT_EQ(r.out, outcome("unavailable"));
  ASSERT_FALSE(store().Delete());
  r = upload(frame());
  EXPECT_TRUE(base::is(r.err, config::ErrNotLoggedIn));
  EXPECT_EQ(r.out, outcome("not_signed_in"));
}

}  // namespace
}  // namespace tollvane::cmd
