// The target diagnostics report: its reader and writer on fixtures, and
// target_diagnostics with a fake sidecar that records its arguments and
// language and prints what the case needs.
#include "desktop/src/handoff/diagnostics.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/desktop/target_fakes.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::handoff {
namespace {

// Writing back is not a copy. Unknown members such as extra and x are dropped, an absent detail or
// hint becomes an empty string, and a line break after the JSON is tolerated.
TEST(DiagnosticReport, ReadsAndWritesBackAsRead) {
  const std::string out =
      R"({"version":1,"status":"fail","extra":{"a":[1,null]},"checks":[)"
      R"({"section":"Account","name":"credentials","status":"ok"},)"
      R"({"section":"Tools","name":"codex","status":"fail","detail":"not found","hint":"install it","x":null}]})"
      "\n";
  auto r = read_diagnostic_report(out);
  ASSERT_TRUE(r);
  EXPECT_EQ(diagnostic_report_json(*r).dump(),
            R"({"version":1,"status":"fail","checks":[)"
            R"({"section":"Account","name":"credentials","status":"ok","detail":"","hint":""},)"
            R"({"section":"Tools","name":"codex","status":"fail","detail":"not found","hint":"install it"}]})");
  // Values are not judged.
  auto other = read_diagnostic_report(R"({"version":4294967295,"status":"whatever","checks":[]})");
  // 4294967295 is the largest 32-bit unsigned number and still reads; one more is refused in the
  // table below.
  ASSERT_TRUE(other);
  EXPECT_EQ(diagnostic_report_json(*other).dump(), R"({"version":4294967295,"status":"whatever","checks":[]})");
}

// The rules behind the rows: one JSON object with nothing but white space after it, no repeated
// member, and a version written as a non-negative integer, so 1.0 fails although its value is
// whole. In a check, detail and hint may be absent but not null or of another type, while status
// must be there.
TEST(DiagnosticReport, RefusalTable) {
  for (const std::string bad : {
           "",
           " \n",
           R"({"version":1,"status":"ok","checks":[]} {})",
           R"({"version":1,"status":"ok","checks":[]}x)",
           R"({"version":1.0,"status":"ok","checks":[]})",
           R"({"version":-1,"status":"ok","checks":[]})",
           R"({"version":4294967296,"status":"ok","checks":[]})",
           R"({"version":1,"status":null,"checks":[]})",
           R"({"version":1,"status":"ok","checks":null})",
           R"({"version":1,"status":"ok"})",
           R"({"version":1,"version":1,"status":"ok","checks":[]})",
           R"({"version":1,"status":"ok","checks":[{"section":"a","name":"b"}]})",
           R"({"version":1,"status":"ok","checks":[{"section":"a","name":"b","status":"ok","detail":null}]})",
           R"({"version":1,"status":"ok","checks":[{"section":"a","name":"b","status":"ok","hint":1}]})",
           R"({"version":1,"status":"ok","checks":["x"]})",
           R"([1,"ok",[]])",
       }) {
    EXPECT_FALSE(read_diagnostic_report(bad)) << bad;
  }
}

// The folder is declared first because the record path is derived from it when the struct is
// built.
struct DoctorSidecar {
  testsupport::TempDir dir;
  testing::SidecarApp app;
  testing::TargetMachine m;
  std::filesystem::path record = dir.path() / "record";
  // Writes the script that plays the sidecar. It prints each argument followed by a bar, appends
  // the language variable, then runs the case's body. The first redirection truncates the record,
  // so it describes the latest run only: doctor|--format=json|claude|LANG=en.
  void script(const std::string& body) {
    app.program = testing::writeScript(dir.path() / "sidecar", "printf '%s|' \"$@\" > '" + record.string() +
                                                                   "'\nprintf 'LANG=%s' \"$TOLLVANE_LANG\" >> '" +
                                                                   record.string() + "'\n" + body);
  }
  // The marker tells a sidecar that never started from one that ran, since even a run without
  // arguments would write the language part.
  std::string recorded() { return base::readFile(record).value_or("<not run>"); }
};

TEST(TargetDiagnostics, ArgumentsFollowTheTargetsAction) {
  DoctorSidecar s;
  s.script(R"(echo '{"version":1,"status":"ok","checks":[]}')");
  struct Case {
    std::string target, language, args;
  };
  // Four targets add a name of their own after the format flag, and claude_code shows that it is
  // not always the target with hyphens for underscores. The last two add none, so the sidecar gets
  // no target argument.
  for (const auto& c : std::vector<Case>{
           {"qwen_code", "zh", "doctor|--format=json|qwen-code|LANG=zh"},
           {"claude_code", "en", "doctor|--format=json|claude|LANG=en"},
           {"pi_web", "ja", "doctor|--format=json|pi-web|LANG=ja"},
           {"deepseek_harness", "ko", "doctor|--format=json|deepseek-harness|LANG=ko"},
           {"vscode", "es", "doctor|--format=json|LANG=es"},
           {"lobe_hub", "fr", "doctor|--format=json|LANG=fr"},
       }) {
    auto r = target_diagnostics(s.app, s.m.host(), c.target, c.language);
    ASSERT_TRUE(r) << c.target << ": " << codeOf(r);
    EXPECT_EQ(s.recorded(), c.args);
  }
}

TEST(TargetDiagnostics, RequestRefusedBeforeAnythingRuns) {
  DoctorSidecar s;
  s.script("echo '{}'");
  // Both values must match exactly: no folding of case, no regional form of a language, no
  // shortened target name.
  for (const auto& [target, language] : std::vector<std::pair<std::string, std::string>>{{"codex_cli", "EN"},
                                                                                         {"codex_cli", "zh-CN"},
                                                                                         {"codex_cli", ""},
                                                                                         {"codex", "en"},
                                                                                         {"CODEX_CLI", "en"},
                                                                                         {"codex_cl", "en"}}) {
    auto r = target_diagnostics(s.app, s.m.host(), target, language);
    ASSERT_FALSE(r) << target << "/" << language;
    EXPECT_EQ(codeOf(r), "invalid_request");
  }
  // One record serves the whole loop, so a single started sidecar in any of the six rounds would
  // show here.
  EXPECT_EQ(s.recorded(), "<not run>");
}

TEST(TargetDiagnostics, ExitStatusAndOutput) {
  struct Case {
    std::string body;
    std::string result;  // the JSON or the code
  };
  const std::string report = R"({"version":1,"status":"fail","checks":[{"section":"s","name":"n","status":"fail"}]})";
  // A readable report wins over the exit status: with exit 1 it is still returned. Without one the
  // status decides, 0 giving unavailable and anything else, a kill by signal included, giving
  // diagnostics_failed. The 40000-byte line is refused as invalid_protocol although its script
  // ends with 0.
  for (
      const auto& c : std::vector<Case>{
          {"echo '" + report + "'; exit 1",
           R"({"version":1,"status":"fail","checks":[{"section":"s","name":"n","status":"fail","detail":"","hint":""}]})"},
          {"exit 0", "unavailable"},
          {"exit 3", "diagnostics_failed"},
          {"echo 'not json'; exit 0", "unavailable"},
          {"echo '{\"version\":1,\"status\":\"ok\",\"checks\":null}'; exit 1", "diagnostics_failed"},
          {"echo oops >&2; kill -9 $$", "diagnostics_failed"},
          {"head -c 40000 /dev/zero | tr '\\0' 'x'; echo", "invalid_protocol"},
      }) {
    DoctorSidecar s;
    s.script(c.body);
    auto r = target_diagnostics(s.app, s.m.host(), "codex_cli", "en");
    // Success and failure fold into one string, so a case needs a single expected column.
    EXPECT_EQ(r ? r->dump() : codeOf(r), c.result) << c.body;
  }
}

// No program is set on the app here, and the request itself is valid, so the missing sidecar is
// the only thing left to refuse.
TEST(TargetDiagnostics, NoSidecarIsSidecarMissing) {
  testing::SidecarApp app;
  testing::TargetMachine m;
  auto r = target_diagnostics(app, m.host(), "codex_cli", "en");
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "sidecar_missing");
}

}  // namespace
}  // namespace tollvane::desktop::handoff
