// The benchmark's records and pure rules: the writers' exact text, the
// strict readers of the catalogue and the upload answer, request
// validation, hex and digests, numstat counting, the verdict, the grader
// detection, ranking inputs, and the transcript reader.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/json.h"
#include "desktop/src/benchmark/candidate.h"
#include "desktop/src/benchmark/commands.h"
#include "desktop/src/benchmark/records.h"
#include "desktop/src/benchmark/run_state.h"
#include "desktop/src/benchmark/transcript.h"
#include "tests/desktop/benchmark_fixtures.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::benchmark {
namespace {

using base::ojson;

// The digits are added to what the string already holds, so the leading "x" survives. Small bytes
// keep their zero, 0x0f as "0f", and 0xa0 must not be widened as a negative char.
TEST(BenchmarkHex, BytesBecomeTwoLowerCaseDigitsEach) {
  std::string out = "x";
  // The length is given because the first byte is zero; built from the bare literal, the string
  // would be empty.
  append_hex(std::string("\x00\x0f\xa0", 3), out);
  EXPECT_EQ(out, "x000fa0");
  // The digest covers a prefix naming the purpose, a zero byte and then the text. The prefix keeps
  // equal texts of different purposes from sharing a digest, and the zero byte marks where it
  // ends.
  EXPECT_EQ(benchmark_digest("task", "abc"), base::sha256Hex(std::string("tollvane:benchmark:task:v1") + '\0' + "abc"));
  EXPECT_EQ(benchmark_digest("task", "abc").size(), 64u);
}

// The order of keys is free and a final line feed is accepted, but a missing, unknown or repeated
// key, a null, or a second value after the first is refused. The version must be written as a
// whole number: 1.0 and 1e0 fail although they equal 1, as do -1 and 256.
TEST(BenchmarkCatalogReader, OnlyTheExactShapeReads) {
  const std::string ok = R"({"version":1,"harnesses":[{"harness":"codex","models":["m1","m2"],"truncated":false}]})";
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {ok, true},
      {ok + "\n", true},
      {R"({"harnesses":[],"version":2})", true},  // the reader takes 2; the command refuses it
      {R"({"version":256,"harnesses":[]})", false},
      {R"({"version":-1,"harnesses":[]})", false},
      {R"({"version":1.0,"harnesses":[]})", false},
      {R"({"version":1e0,"harnesses":[]})", false},
      {R"({"version":1})", false},
      {R"({"version":1,"harnesses":[],"extra":0})", false},
      {R"({"version":1,"harnesses":[{"harness":"codex","models":[],"truncated":false,"name":"Codex"}]})", false},
      {R"({"version":1,"harnesses":[{"harness":"codex","models":[]}]})", false},
      {R"({"version":1,"harnesses":[{"harness":"codex","models":null,"truncated":false}]})", false},
      {R"({"version":1,"harnesses":[{"harness":null,"models":[],"truncated":false}]})", false},
      {R"({"version":1,"version":1,"harnesses":[]})", false},
      {ok + " {}", false},
      {"", false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_benchmark_catalog(c.text).ok(), c.reads) << c.text;
}

// The command's check adds limits on top of the reader's shape. A text of the wrong shape, like
// the last row, and one that breaks a limit end with the same code, so a caller sees no
// difference.
TEST(BenchmarkCatalogCheck, TheCommandsRulesRefuseWithInvalidProtocol) {
  auto harness = [](const std::string& name, std::vector<std::string> models) {
    ojson h = ojson::object();
    h["harness"] = name;
    h["models"] = models;
    h["truncated"] = false;
    return h;
  };
  // The version is a parameter so that one row can send 2, which the reader itself accepts and
  // this check refuses.
  auto catalog = [](std::vector<ojson> hs, int version = 1) {
    ojson c = ojson::object();
    c["version"] = version;
    c["harnesses"] = hs;
    return c.dump();
  };
  std::vector<ojson> twentyOne;
  // Index 20 wraps round to the first name, so every entry has a known harness name.
  for (int i = 0; i < 21; ++i) twentyOne.push_back(harness(std::string(kBenchmarkHarnesses[i % 20]), {}));
  std::vector<std::string> sixtyFive;
  // The names run from m0 to m64 and differ from each other, so the refusal comes from the number
  // of models and not from a repeated one.
  for (int i = 0; i < 65; ++i) sixtyFive.push_back("m" + std::to_string(i));
  struct Case {
    std::string why, text;
    bool ok;
  } cases[] = {
      {"plain", catalog({harness("codex", {"a", "b"}), harness("claude", {"a"})}), true},
      {"version 2", catalog({}, 2), false},
      {"21 harnesses", catalog(twentyOne), false},
      {"unknown harness", catalog({harness("Codex", {})}), false},
      {"harness twice", catalog({harness("codex", {}), harness("codex", {})}), false},
      {"65 models", catalog({harness("codex", sixtyFive)}), false},
      {"empty model", catalog({harness("codex", {""})}), false},
      {"257 characters", catalog({harness("codex", {std::string(257, 'm')})}), false},
      {"256 characters", catalog({harness("codex", {std::string(256, 'm')})}), true},
      {"line feed", catalog({harness("codex", {"a\nb"})}), false},
      {"C1 control", catalog({harness("codex", {"a\xc2\x85"})}), false},
      {"model twice", catalog({harness("codex", {"a", "a"})}), false},
      {"extra key", R"({"version":1,"harnesses":[],"x":1})", false},
  };
  for (const auto& c : cases) {
    // The control character row holds U+0085 as two UTF-8 bytes, neither of which is an ASCII
    // control, so the check has to look at characters and not at single bytes.
    auto r = check_benchmark_catalog(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.why;
    if (!r.ok()) {
      EXPECT_EQ(codeOf(r), "invalid_protocol") << c.why;
    }
  }
  // The same model under two harnesses is fine, since models have to differ only within one
  // harness. Written out again, the record gives compact text with the version first.
  auto r = check_benchmark_catalog(catalog({harness("codex", {"a"}), harness("claude", {"a"})}));
  ASSERT_TRUE(r);
  EXPECT_EQ(record_text(catalog_json(*r)),
            R"({"version":1,"harnesses":[{"harness":"codex","models":["a"],"truncated":false},)"
            R"({"harness":"claude","models":["a"],"truncated":false}]})");
}

// This reader is looser than the catalogue's, because keys it does not know are skipped. The keys
// it does know must still have the right type and occur once, and nothing may follow the object.
TEST(BenchmarkUploadOutcome, OnlyOkIsRequiredAndUnknownKeysAreSkipped) {
  auto o = parse_upload_outcome(R"({"ok":true,"run_id":"r1","imported_results":3,"anything":{"x":[1]}})");
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->ok);
  EXPECT_EQ(o->run_id, "r1");
  EXPECT_EQ(o->imported_results, 3u);
  auto f = parse_upload_outcome(R"({"ok":false})");
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->ok);
  // An absent code reads as empty text, while a code that is present but null makes the whole
  // answer unreadable.
  EXPECT_EQ(f->code, "");
  // The large number is 2 to the power of 64, one more than an unsigned 64-bit integer can hold;
  // it must be refused and not wrapped to 0.
  for (std::string bad :
       {R"({"ok":false,"code":null})", R"({"code":"x"})", R"({"ok":"true"})", R"({"ok":true} {"ok":true})",
        R"({"ok":true,"imported_results":-1})", R"({"ok":true,"imported_results":1.5})",
        R"({"ok":true,"imported_results":18446744073709551616})", R"({"ok":true,"ok":true})", "[true]"})
    EXPECT_FALSE(parse_upload_outcome(bad).ok()) << bad;
}

// The answer must name the run that was sent and count as many results as were sent, here "r" and
// 2. An ok with 1 result or with another run's id is still a failed upload.
TEST(BenchmarkUploadOutcome, TheAnswerIsJudgedAgainstTheRunSent) {
  // want holds either the JSON returned on success or the error code, so one column serves both
  // kinds of row.
  struct Case {
    std::string out, want;
  } cases[] = {
      {"log line\n{\"ok\":true,\"run_id\":\"r\",\"imported_results\":2}\n", R"({"run_id":"r","imported_results":2})"},
      {"{\"ok\":true,\"run_id\":\"r\",\"imported_results\":1}", "benchmark_upload_failed"},
      {"{\"ok\":true,\"run_id\":\"other\",\"imported_results\":2}", "benchmark_upload_failed"},
      {"{not json\n{\"ok\":true,\"run_id\":\"r\",\"imported_results\":2}", "benchmark_upload_failed"},
      {"nothing here", "benchmark_upload_failed"},
      // The service could not take the run: not "there is no run to upload".
      {"{\"ok\":false,\"code\":\"unavailable\"}", "benchmark_service_unavailable"},
      {"{\"ok\":false,\"code\":\"not_signed_in\"}", "not_signed_in"},
      {"{\"ok\":false,\"code\":\"invalid_benchmark\"}", "invalid_benchmark"},
      {"{\"ok\":false,\"code\":\"invalid_signature\"}", "invalid_signature"},
      {"{\"ok\":false,\"code\":\"benchmark_conflict\"}", "benchmark_conflict"},
      {"{\"ok\":false,\"code\":\"teapot\"}", "benchmark_upload_failed"},
      {"{\"ok\":false}", "benchmark_upload_failed"},
  };
  for (const auto& c : cases) {
    // Plain log text ahead of the answer is skipped, but a broken line that opens with a brace
    // spoils the output even with a good answer below it. Four refusal codes are passed on
    // unchanged, "unavailable" gets a name of its own, and an unknown code such as "teapot"
    // becomes the general failure.
    auto r = check_upload_outcome(c.out, "r", 2);
    EXPECT_EQ(r ? r->dump() : codeOf(r), c.want) << c.out;
  }
}

// Gives a request that passes validation, so a test can change one field and know that this field
// decides the result. The two default candidates share a model under different harnesses, which is
// allowed.
BenchmarkRequest request(std::vector<BenchmarkCandidate> cands = {{"codex", "m1"}, {"claude", "m1"}}) {
  return BenchmarkRequest{"run-1", "/repo", "do it", std::move(cands), 600};
}

TEST(BenchmarkValidation, TheLimitsOfEachField) {
  // The no-break space U+00A0 and the ideographic space U+3000 in UTF-8; trimming has to know
  // these as well as the ASCII blanks.
  const std::string nbsp = "\xc2\xa0", ideo = "\xe3\x80\x80";
  std::string twoByte;
  // Each character takes two bytes, so the text is 131072 bytes long yet exactly 65536 characters:
  // the limit counts characters.
  for (int i = 0; i < 65536; ++i) twoByte += "\xc3\xa9";
  struct Case {
    std::string why;
    // The function gets a valid request and spoils or stretches one part of it. Some of them
    // capture the strings above by reference, so they must run while those are in scope, as the
    // loop below does.
    std::function<void(BenchmarkRequest&)> change;
    bool ok;
  } cases[] = {
      {"plain", [](BenchmarkRequest&) {}, true},
      {"64 letters", [](BenchmarkRequest& r) { r.run_id = std::string(64, 'a'); }, true},
      {"65 letters", [](BenchmarkRequest& r) { r.run_id = std::string(65, 'a'); }, false},
      {"hyphen underscore", [](BenchmarkRequest& r) { r.run_id = "a-b_C9"; }, true},
      {"inner space", [](BenchmarkRequest& r) { r.run_id = "a b"; }, false},
      {"dot", [](BenchmarkRequest& r) { r.run_id = "a.b"; }, false},
      {"accented", [](BenchmarkRequest& r) { r.run_id = "caf\xc3\xa9"; }, false},
      {"unicode spaces around", [&](BenchmarkRequest& r) { r.run_id = nbsp + "run" + ideo; }, true},
      {"only white space", [&](BenchmarkRequest& r) { r.run_id = " \t" + nbsp; }, false},
      {"empty repository", [](BenchmarkRequest& r) { r.repository = "  "; }, false},
      {"65536 characters", [&](BenchmarkRequest& r) { r.task = twoByte; }, true},
      {"65537 characters", [&](BenchmarkRequest& r) { r.task = twoByte + "x"; }, false},
      {"NUL", [](BenchmarkRequest& r) { r.task = std::string("a\0b", 3); }, false},
      {"only line feeds", [](BenchmarkRequest& r) { r.task = "\n\n\n"; }, false},
      {"29 seconds", [](BenchmarkRequest& r) { r.timeout_seconds = 29; }, false},
      {"30 seconds", [](BenchmarkRequest& r) { r.timeout_seconds = 30; }, true},
      {"10800 seconds", [](BenchmarkRequest& r) { r.timeout_seconds = 10800; }, true},
      {"10801 seconds", [](BenchmarkRequest& r) { r.timeout_seconds = 10801; }, false},
      {"one candidate", [](BenchmarkRequest& r) { r.candidates.resize(1); }, false},
      {"six candidates",
       [](BenchmarkRequest& r) {
         // Six candidates are the most that pass; the next row adds a seventh. A harness may
         // appear more than once as long as its models differ.
         r.candidates = {{"codex", "a"}, {"codex", "b"}, {"claude", "a"}, {"aider", "a"}, {"goose", "a"}, {"pi", "a"}};
       },
       true},
      {"seven candidates",
       [](BenchmarkRequest& r) {
         r.candidates = {{"codex", "a"}, {"codex", "b"}, {"claude", "a"}, {"aider", "a"},
                         {"goose", "a"}, {"pi", "a"},    {"kilo", "a"}};
       },
       false},
      {"harness case", [](BenchmarkRequest& r) { r.candidates[0].harness = "Codex"; }, false},
      {"harness trimmed", [](BenchmarkRequest& r) { r.candidates[0].harness = " codex "; }, true},
      {"qwen_code", [](BenchmarkRequest& r) { r.candidates[0].harness = "qwen_code"; }, true},
      {"qwen-code", [](BenchmarkRequest& r) { r.candidates[0].harness = "qwen-code"; }, false},
      {"same pair",
       [](BenchmarkRequest& r) {
         // The second model equals the first once its blanks are trimmed, so pairs have to be
         // compared after trimming.
         r.candidates = {{"codex", "m"}, {"codex", " m "}};
       },
       false},
      {"model under two harnesses",
       [](BenchmarkRequest& r) {
         r.candidates = {{"codex", "m"}, {"claude", "m"}};
       },
       true},
      {"256-character model", [](BenchmarkRequest& r) { r.candidates[0].model = std::string(256, 'm'); }, true},
      {"257-character model", [](BenchmarkRequest& r) { r.candidates[0].model = std::string(257, 'm'); }, false},
      {"tab inside model", [](BenchmarkRequest& r) { r.candidates[0].model = "a\tb"; }, false},
      {"U+0085 inside model",
       [](BenchmarkRequest& r) {
         // The literal is split because a hex escape takes in every hex digit that follows:
         // written together, the "b" would become part of the escape.
         r.candidates[0].model =
             "a\xc2\x85"
             "b";
       },
       false},
      {"tab at the end of model", [](BenchmarkRequest& r) { r.candidates[0].model = "ab\t"; }, true},
  };
  for (const auto& c : cases) {
    // A new request for each row, since validation changes the one it is given.
    auto r = request();
    c.change(r);
    auto bad = validate_benchmark_request(r);
    // The validator returns an error or nothing, so an empty return means that the request was
    // accepted.
    EXPECT_EQ(!bad, c.ok) << c.why;
    if (bad) {
      EXPECT_EQ(codeOf(bad), "benchmark_invalid") << c.why;
    }
  }
  // Validation trims in place, so what is read from the request afterwards is the clean form.
  // Trimming also comes before the check for control characters, which is why a tab at the end of
  // a model passes above and one inside it does not.
  auto r = request({{" codex\t", " m1 "}, {"claude", "m1"}});
  r.run_id = nbsp + "run" + ideo;
  r.task = "\n task \n";
  ASSERT_FALSE(validate_benchmark_request(r));
  EXPECT_EQ(r.run_id, "run");
  EXPECT_EQ(r.task, "task");
  EXPECT_EQ(r.candidates[0].harness, "codex");
  EXPECT_EQ(r.candidates[0].model, "m1");
}

TEST(BenchmarkRecords, TheWritersUseTheFixedKeyOrderAndNulls) {
  BenchmarkCandidateResult r;
  r.harness = "codex";
  // A quote and a line feed, which JSON must escape, next to an accented letter and a slash, which
  // are to be written as they are.
  r.model = "m\"1\n\xc3\xa9/";
  r.status = BenchmarkStatus::NoGrader;
  r.duration_ms = 12;
  // The whole text is compared, so a moved or renamed key fails here. Values that are not known
  // appear as null and are not left out, and an empty list of failure lines is also written as
  // null.
  EXPECT_EQ(record_text(result_json(r)),
            R"({"harness":"codex","model":"m\"1\né/","status":"no_grader","score":null,"duration_ms":12,)"
            R"("changed_files":0,"additions":0,"deletions":0,"diff_truncated":false,"input_tokens":null,)"
            R"("output_tokens":null,"cost_usd":null,"grader":null,"failure_lines":null})");
  r.status = BenchmarkStatus::AgentFailed;
  r.failure_lines = {"Error: no model", "exit 4"};
  EXPECT_NE(record_text(result_json(r)).find(R"("grader":null,"failure_lines":["Error: no model","exit 4"]})"),
            std::string::npos);
  r.failure_lines.clear();
  BenchmarkProgress p;
  p.run_id = "run";
  p.candidate_index = 1;
  p.harness = "codex";
  p.model = "m";
  p.phase = BenchmarkPhase::Agent;
  p.activity = initial_activity("codex");
  // A progress record before the end carries a null result and a full activity block. The
  // activity's list of open calls is internal bookkeeping and does not appear in the text.
  EXPECT_EQ(record_text(progress_json(p)),
            R"({"run_id":"run","candidate_index":1,"harness":"codex","model":"m","phase":"agent",)"
            R"("budget_elapsed_ms":0,"changed_files":0,"additions":0,"deletions":0,"diff_truncated":false,)"
            R"("activity":{"supported":true,"last_kind":null,"last_activity_ms":null,"entries":[],)"
            R"("counts":{"analysis":0,"reads":0,"searches":0,"edits":0,"commands":0,"tools":0}},"result":null})");
  // The last number, 7, becomes owner_user_id. The 3 before it stays in the record and is not
  // sent.
  UploadableRun run{"rid", "https://api.example.com", "d1", "d2", "go test ./...", {}, 3, 7};
  run.results.push_back({std::nullopt, "codex", "m", 5, 100});
  run.results.push_back({0.25, "claude", "m", 6, 0});
  // Here a missing cost is left out altogether, while the result record above writes null for it.
  // The second row shows where the key stands when there is a cost.
  EXPECT_EQ(record_text(upload_frame_json(run)),
            R"({"run_id":"rid","owner_user_id":7,"owner_api_base":"https://api.example.com","repository_digest":"d1",)"
            R"("task_digest":"d2","grader":"go test ./...","results":[{"harness":"codex","model":"m","score":100,)"
            R"("duration_ms":5},{"harness":"claude","model":"m","score":0,"cost_usd":0.25,"duration_ms":6}]})");
}

// Starting from index 0, all three candidates get a cancelled result without a score, and one
// event each with the phase "completed", so a listener that waits for every candidate to complete
// is not left waiting.
TEST(BenchmarkRecords, CancellingBeforeTheStartEmitsOneCompletedEventPerCandidate) {
  desktop::testing::SidecarApp app;
  std::vector<BenchmarkCandidate> cands = {{"codex", "a"}, {"aider", "b"}, {"claude", "c"}};
  auto results = emit_cancelled_candidates(app, "run", cands, 0, std::string("go test ./..."));
  // Both sizes are asserted before the loop, which indexes into the two lists.
  ASSERT_EQ(results.size(), 3u);
  ASSERT_EQ(app.emitted.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i].status, BenchmarkStatus::Cancelled);
    EXPECT_FALSE(results[i].score);
    const auto& e = app.emitted[i];
    EXPECT_EQ(e.event, "benchmark://progress");
    EXPECT_EQ(e.label, "main");
    EXPECT_EQ(e.payload["candidate_index"], i);
    EXPECT_EQ(e.payload["phase"], "completed");
    EXPECT_EQ(e.payload["result"]["status"], "cancelled");
    EXPECT_EQ(e.payload["result"]["grader"], "go test ./...");
    // Activity is reported as unsupported for aider, even in a cancelled event, and as supported
    // for the other two.
    EXPECT_EQ(e.payload["activity"]["supported"], cands[i].harness != "aider");
  }
}

// A line counts as a changed file once it has two tabs, even if the path after them is empty. A
// field that is no number adds 0 and the file still counts: "-" for a binary file, "5 " with its
// blank, or 4294967296, which does not fit 32 bits. Sums stop at the 32-bit maximum, so 4294967295
// plus 1 stays 4294967295.
TEST(BenchmarkNumstat, LinesAreCountedByTheirTabs) {
  struct Case {
    std::string text;
    DiffStats want;
  } cases[] = {
      {"12\t3\tsrc/a.rs\n", {1, 12, 3, false}},
      {"-\t-\tlogo.png\n", {1, 0, 0, false}},
      {"12\t3\n", {0, 0, 0, false}},
      {"12\t3\t\n", {1, 12, 3, false}},
      {"+5\t1\ta\n", {1, 5, 1, false}},
      {"5 \t2\ta\n", {1, 0, 2, false}},
      {"1\t1\ta\r\n2\t2\tb", {2, 3, 3, false}},
      {"", {0, 0, 0, false}},
      {"4294967295\t0\ta\n1\t0\tb\n", {2, 4294967295u, 0, false}},
      {"4294967296\t0\ta\n", {1, 0, 0, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_numstat(c.text), c.want) << c.text;
}

// The agent's own cancel or timeout is looked at first, then a cancel during grading, then the
// agent's failure, which scores 0 even if the tests passed. Outcomes that say nothing about the
// candidate's work have no score, which is different from a score of 0.
TEST(BenchmarkVerdict, TheFirstMatchingRowDecides) {
  using A = AgentOutcome;
  using G = GradingResult;
  using S = BenchmarkStatus;
  // No files together with the truncated flag means that the diff could not be measured. That must
  // not be taken for "no changes", which would cost the candidate its score. With 2 files counted
  // the same flag does no harm and the run still passes.
  DiffStats changed{3, 1, 1, false}, unchanged{}, unmeasured{0, 0, 0, true};
  struct Case {
    A a;
    G g;
    DiffStats d;
    S s;
    std::optional<int> score;
  } cases[] = {
      {A::Cancelled, G::TestsPassed, changed, S::Cancelled, std::nullopt},
      {A::TimedOut, G::NotGraded, changed, S::TimedOut, std::nullopt},
      {A::Failed, G::Cancelled, changed, S::Cancelled, std::nullopt},
      {A::Failed, G::TestsPassed, changed, S::AgentFailed, 0},
      {A::Succeeded, G::Cancelled, changed, S::Cancelled, std::nullopt},
      {A::Succeeded, G::NotGraded, changed, S::NoGrader, std::nullopt},
      {A::Succeeded, G::TestsFailed, changed, S::TestsFailed, 0},
      {A::Succeeded, G::TestsPassed, changed, S::Passed, 100},
      {A::Succeeded, G::TestsPassed, DiffStats{2, 0, 0, true}, S::Passed, 100},
      {A::Succeeded, G::TestsPassed, unchanged, S::NoChanges, 0},
      {A::Succeeded, G::TestsPassed, unmeasured, S::DiffUnavailable, std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = verdict(c.a, c.g, c.d);
    EXPECT_EQ(v.status, c.s) << status_text(c.s);
    // Both sides become optional ints, so the scores compare as numbers and are printed as numbers
    // when the check fails.
    EXPECT_EQ(v.score ? std::optional<int>(*v.score) : std::nullopt, c.score) << status_text(c.s);
  }
}

// go.mod wins over Cargo.toml when both are there. A package.json needs one of Bun's two lock
// files beside it; npm's lock gives no grader. A folder named go.mod does not count, because the
// entry has to be a file.
TEST(BenchmarkGrader, TheFilesAtTheTopNameIt) {
  struct Case {
    std::vector<std::string> files, dirs;
    std::optional<std::string> label;
  } cases[] = {
      {{"go.mod", "Cargo.toml"}, {}, "go test ./..."},
      {{"Cargo.toml"}, {}, "cargo test --all-targets"},
      {{"package.json", "bun.lockb"}, {}, "bun install --frozen-lockfile && bun test"},
      {{"package.json", "bun.lock"}, {}, "bun install --frozen-lockfile && bun test"},
      {{"package.json", "package-lock.json"}, {}, std::nullopt},
      {{}, {"go.mod"}, std::nullopt},
      {{"README"}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    // The content is a bare "x", so the choice rests on the names alone and the files are not
    // parsed.
    for (const auto& f : c.files) testing::writeFile(dir / f, "x");
    for (const auto& d : c.dirs) std::filesystem::create_directories(dir / d);
    auto g = detect_grader(dir.path());
    EXPECT_EQ(g ? std::optional<std::string>(g->label) : std::nullopt, c.label);
  }
  auto bun = detect_grader([] {
    // Static, so that the folder outlives the lambda and still exists when detect_grader looks
    // into the returned path.
    static testsupport::TempDir d;
    testing::writeFile(d / "package.json", "{}");
    testing::writeFile(d / "bun.lock", "");
    return d.path();
  }());
  ASSERT_TRUE(bun && bun->setup);
  // The label shows one line joined by "&&", but the two halves are kept apart: the install is the
  // setup and the second half the test command. A failed install can thus be told from failed
  // tests.
  EXPECT_EQ(bun->setup->args, (std::vector<std::string>{"install", "--frozen-lockfile"}));
  EXPECT_EQ(bun->test.args, (std::vector<std::string>{"test"}));
}

// The slot is taken by begin_run and given back by the guard. While it is held a second start is
// refused as busy, and a cancel goes to the run that holds it.
TEST(BenchmarkRunState, OneRunAtATimeAndACancelThatReachesOnlyItsRun) {
  BenchmarkRuns runs;
  cancel_run(runs);  // nothing running: nothing happens
  auto first = begin_run(runs);
  ASSERT_TRUE(first);
  EXPECT_FALSE((*first)->cancel.get());
  auto second = begin_run(runs);
  ASSERT_FALSE(second);
  EXPECT_EQ(codeOf(second), "benchmark_busy");
  cancel_run(runs);
  // A repeated cancel is harmless and leaves the signal set.
  cancel_run(runs);
  EXPECT_TRUE((*first)->cancel.get());
  // A receiver copied out before the release, so that the test can still ask about the sender
  // afterwards. Giving up the guard also drops the sender, so anything still waiting on the old
  // signal wakes up.
  auto rx = (*first)->cancel;
  (*first)->guard.release();
  EXPECT_TRUE(rx.senderGone());
  auto third = begin_run(runs);
  ASSERT_TRUE(third);
  // The earlier cancel must not carry over to the next run, which would otherwise be cancelled
  // before it began.
  EXPECT_FALSE((*third)->cancel.get());  // a fresh signal
}

TEST(BenchmarkRunState, ARunIsKeptForUploadOnlyWhenItQualifies) {
  // The score is the one thing that varies, since it decides whether a set of results qualifies.
  auto result = [](std::optional<std::uint8_t> score) {
    BenchmarkCandidateResult r;
    r.harness = "codex";
    r.model = "m";
    r.score = score;
    return r;
  };
  RunOwner owner{7, "https://api"};
  std::vector<BenchmarkCandidateResult> two = {result(100), result(0)};
  // The accepted case has an owner, a grader and two scored results; a score of 0 is still a
  // score. The rows below take away one of these at a time, a user id of 0 counting as no owner.
  EXPECT_TRUE(build_uploadable_run("r", 0, owner, "a", "b", "g", two));
  EXPECT_FALSE(build_uploadable_run("r", 0, std::nullopt, "a", "b", "g", two));
  EXPECT_FALSE(build_uploadable_run("r", 0, RunOwner{0, "https://api"}, "a", "b", "g", two));
  EXPECT_FALSE(build_uploadable_run("r", 0, owner, "a", "b", std::nullopt, two));
  EXPECT_FALSE(build_uploadable_run("r", 0, owner, "a", "b", "g", {result(100)}));
  // One result without a score among five is enough to refuse the whole run.
  EXPECT_FALSE(build_uploadable_run("r", 0, owner, "a", "b", "g",
                                    {result(100), result(100), result(100), result(std::nullopt), result(0)}));

  BenchmarkRuns runs;
  // The run is stored with the number 4, and a request for its frame must bring the same number
  // and the exact id. The id is not trimmed here, so a leading blank makes it a different one.
  set_last_run(runs, build_uploadable_run("record-id", 4, owner, "a", "b", "g", two));
  EXPECT_TRUE(upload_frame_for_run(runs, "record-id", 4));
  EXPECT_TRUE(upload_frame_for_run(runs, "record-id", 4));  // kept for another try
  EXPECT_EQ(codeOf(upload_frame_for_run(runs, " record-id", 4)), "benchmark_upload_unavailable");
  EXPECT_EQ(codeOf(upload_frame_for_run(runs, "record-id", 6)), "benchmark_upload_unavailable");
  // Storing nothing clears what was kept, so a run that does not qualify cannot leave an older one
  // open for upload.
  set_last_run(runs, std::nullopt);
  EXPECT_EQ(codeOf(upload_frame_for_run(runs, "record-id", 4)), "benchmark_upload_unavailable");
}

TEST(BenchmarkSearchPath, FoldersJoinWithColonsAndOneHoldingAColonIsLeftOut) {
  // The colon separates folders and cannot be escaped: "/opt/a:b" would be read as "/opt/a" and
  // "b", so the folder is dropped and the order of the others is kept.
  EXPECT_EQ(join_search_path({"/usr/bin", "/opt/a:b", "/home/u/.local/bin"}), "/usr/bin:/home/u/.local/bin");
}

// ---- transcript ----

struct Transcript : ::testing::Test {
  // Used as text for shortening paths; the fixture does not create the folder.
  std::filesystem::path wt = "/tmp/tollvane-benchmark-abc/candidate-0";
  WatchSender<BenchmarkActivity> channel{initial_activity("codex")};
  Clock::time_point start = Clock::now();
  void line(const std::string& harness, const std::string& text) {
    read_transcript_line(harness, text, wt, start, channel);
  }
  // Returns a copy of the current state, so a value kept by a test does not change with later
  // lines.
  BenchmarkActivity a() { return channel.get(); }
};

TEST_F(Transcript, AnOtherHarnessChangesNothing) {
  // A channel of its own, because the fixture's one starts with the activity of codex. The line
  // sent is one that would count for codex, so the harness name alone must keep it out.
  WatchSender<BenchmarkActivity> c(initial_activity("aider"));
  read_transcript_line("aider", R"({"type":"item.started","item":{"id":"1","type":"reasoning"}})", wt, start, c);
  EXPECT_EQ(c.get(), initial_activity("aider"));
  EXPECT_FALSE(c.get().supported);
}

TEST_F(Transcript, CodexCommandStartedThenFailed) {
  // The completion carries no command, so the detail has to come from the start with the same id,
  // and the one entry is updated instead of a second being added. The clone's path in the command
  // is shortened to a dot. Exit code 2 makes the entry failed.
  line("codex", R"({"type":"item.started","item":{"id":"c1","type":"command_execution","command":"ls )" + wt.string() +
                    R"(/src"}})");
  // Times are kept in whole milliseconds; without the pause both could fall into the same one and
  // the strict comparison below would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  line("codex", R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","exit_code":2}})");
  auto x = a();
  ASSERT_EQ(x.entries.size(), 1u);
  EXPECT_EQ(x.entries[0].kind, ActivityKind::Command);
  EXPECT_EQ(x.entries[0].status, EntryStatus::Failed);
  EXPECT_EQ(x.entries[0].detail, "ls ./src");
  EXPECT_LT(x.entries[0].started_ms, x.entries[0].updated_ms);
  EXPECT_EQ(x.counts.commands, 1u);
  EXPECT_TRUE(x.open.empty());
}

// A reasoning item that arrives already completed is counted and listed. A tool call that
// completes without a known start is ignored. For the message, the status "failed" outweighs the
// exit code 0.
TEST_F(Transcript, CodexCompletionsWithoutAStart) {
  line("codex", R"({"type":"item.completed","item":{"type":"reasoning"}})");
  EXPECT_EQ(a().counts.analysis, 1u);
  ASSERT_EQ(a().entries.size(), 1u);
  EXPECT_EQ(a().entries[0].status, EntryStatus::Completed);
  line("codex", R"({"type":"item.completed","item":{"id":"t","type":"mcp_tool_call","server":"s","tool":"t"}})");
  EXPECT_EQ(a().counts.tools, 0u);
  EXPECT_EQ(a().entries.size(), 1u);
  line("codex", R"({"type":"item.completed","item":{"type":"agent_message","status":"failed","exit_code":0}})");
  EXPECT_EQ(a().entries.back().status, EntryStatus::Failed);
}

// Five changed files make one edit. The detail names the first three, without the clone's path and
// joined by a middle dot, and drops f4 and f5.
TEST_F(Transcript, CodexFileChangeNamesAtMostThreePaths) {
  std::string changes;
  for (int i = 1; i <= 5; ++i)
    changes += std::string(i > 1 ? "," : "") + R"({"path":")" + wt.string() + "/f" + std::to_string(i) + R"("})";
  line("codex", R"({"type":"item.completed","item":{"id":"e","type":"file_change","changes":[)" + changes + "]}}");
  ASSERT_EQ(a().entries.size(), 1u);
  EXPECT_EQ(a().entries[0].detail, "f1 \xC2\xB7 f2 \xC2\xB7 f3");
  EXPECT_EQ(a().counts.edits, 1u);
}

TEST_F(Transcript, ClaudeToolsCompleteInTheOrderTheirResultsArrive) {
  // One message opens two calls, "a" and then "b". Their results come back as "b", then "a", and
  // the finished entries stand in that order. Each result is matched by its id, so the error
  // belongs to the command and not to the read.
  line("claude",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"a","name":"Read","input":{"file_path":")" +
           wt.string() +
           R"(/src/x.rs"}},{"type":"tool_use","id":"b","name":"Bash","input":{"command":"cargo test"}}]}})");
  line(
      "claude",
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"b","is_error":true},{"type":"tool_result","tool_use_id":"a"}]}})");
  auto x = a();
  ASSERT_EQ(x.entries.size(), 2u);
  EXPECT_EQ(x.entries[0].detail, "cargo test");
  EXPECT_EQ(x.entries[0].status, EntryStatus::Failed);
  EXPECT_EQ(x.entries[1].detail, "src/x.rs");
  EXPECT_EQ(x.entries[1].status, EntryStatus::Completed);
  EXPECT_EQ(x.counts.reads, 1u);
  EXPECT_EQ(x.counts.commands, 1u);
  line("claude", R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi"}]}})");
  EXPECT_EQ(a().entries.back().kind, ActivityKind::Analysis);
  // The agent's own words are not shown: text counts as analysis and its entry has no detail.
  EXPECT_FALSE(a().entries.back().detail);
}

// A path outside the clone is cut to its last part, so the folders above it are not shown; the
// root has no last part and gets a fixed word. A relative path stays as it is, and the clone
// itself gives no detail.
TEST_F(Transcript, PathsOutsideTheCloneShowOnlyTheirName) {
  EXPECT_EQ(relative_activity_path("/etc/passwd", wt), "passwd");
  EXPECT_EQ(relative_activity_path("/", wt), "[external]");
  EXPECT_EQ(relative_activity_path("src/a.rs", wt), "src/a.rs");
  EXPECT_EQ(relative_activity_path((wt / "a" / "b.txt").string(), wt), "a/b.txt");
  EXPECT_EQ(relative_activity_path(wt.string(), wt), std::nullopt);
}

// The ellipsis comes on top of the 240 characters, so a cut detail is 241 long. Runs of blanks,
// the no-break space included, become one, and text made of blanks alone gives no detail.
TEST_F(Transcript, DetailsAreCutAt240CharactersAndBlanksCollapse) {
  EXPECT_EQ(activity_detail(std::string(240, 'a')), std::string(240, 'a'));
  EXPECT_EQ(activity_detail(std::string(241, 'a')), std::string(240, 'a') + "\xE2\x80\xA6");
  EXPECT_EQ(activity_detail("   \t "), std::nullopt);
  EXPECT_EQ(activity_detail("  a \xc2\xa0  b\n"), "a b");
}

// The counts are kept apart from the entries, so pushing out the two oldest entries does not lower
// the total of 7.
TEST_F(Transcript, SevenActivitiesKeepTheLastFiveAndCountAll) {
  for (int i = 0; i < 7; ++i) line("codex", R"({"type":"item.completed","item":{"type":"reasoning"}})");
  EXPECT_EQ(a().entries.size(), 5u);
  EXPECT_EQ(a().counts.analysis, 7u);
}

// Open calls are capped at 32 and entries at 5, so neither list grows with an agent that starts
// calls without finishing them. Finishing clears the open calls and closes the five entries with
// the given time.
TEST_F(Transcript, FortyOpenCallsAreClosedAtTheEnd) {
  for (int i = 0; i < 40; ++i)
    line("claude", R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t)" + std::to_string(i) +
                       R"(","name":"Glob","input":{"pattern":"*"}}]}})");
  auto x = a();
  EXPECT_EQ(x.open.size(), 32u);
  EXPECT_TRUE(finish_activity(x, false, 999));
  EXPECT_TRUE(x.open.empty());
  ASSERT_EQ(x.entries.size(), 5u);
  for (const auto& e : x.entries) {
    EXPECT_EQ(e.status, EntryStatus::Completed);
    EXPECT_EQ(e.updated_ms, 999u);
  }
  // With nothing left open the second call reports no change, and its later time is not written.
  EXPECT_FALSE(finish_activity(x, false, 1000));
}

TEST(BenchmarkUsage, FiguresAreTheLargestReports) {
  // The first line gives 100 plus 50 cached, so 150 input tokens, which beats the 80 of the last
  // line. Output takes the larger of 20 and 30. The figures may thus come from different lines,
  // they are found below any key, and text that is not JSON is skipped.
  auto u = usage_totals(
      "{\"x\":{\"input_tokens\":100,\"cache_read_input_tokens\":50,\"output_tokens\":20}}\n"
      "not json\n"
      "{\"total_cost_usd\":0.5,\"y\":{\"input_tokens\":80,\"output_tokens\":30}}\n");
  EXPECT_EQ(u.input_tokens, 150u);
  EXPECT_EQ(u.output_tokens, 30u);
  EXPECT_EQ(u.cost_usd, 0.5);
  // The prompt and completion names are read as input and output.
  auto p = usage_totals(R"({"prompt_tokens":7,"completion_tokens":3})");
  EXPECT_EQ(p.input_tokens, 7u);
  EXPECT_EQ(p.output_tokens, 3u);
  // A negative count or a cost given as text leaves the figure unset; it does not become 0.
  auto n = usage_totals(R"({"input_tokens":-1,"cost_usd":"0.5"})");
  EXPECT_FALSE(n.input_tokens);
  EXPECT_FALSE(n.cost_usd);
  // No single line of this text is JSON on its own, so the output has to be read as a whole as
  // well as line by line.
  auto whole = usage_totals("{\n \"usage\": {\"input_tokens\": 9,\n \"output_tokens\": 4}\n}\n");
  EXPECT_EQ(whole.input_tokens, 9u);
  EXPECT_EQ(whole.output_tokens, 4u);
}

}  // namespace
}  // namespace tollvane::desktop::benchmark
