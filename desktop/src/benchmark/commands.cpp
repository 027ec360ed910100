/*
 * Connects the desktop app to the sidecar for the benchmark catalogue and the upload of results.
 * Both commands require a signed-in user, run the sidecar, and check its output before any of it
 * reaches the caller. Failures come back as error codes, either passed on from the step that
 * failed or chosen here.
 */
#include "desktop/src/benchmark/commands.h"

#include "base/strings.h"
#include "desktop/src/auth/auth_state.h"
#include "desktop/src/auth/status.h"
#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop::benchmark {

namespace {

constexpr std::size_t kCatalogStdoutCap = 2097152;

}  // namespace

void benchmark_cancel(BenchmarkRuns& runs) { cancel_run(runs); }

base::Result<BenchmarkCatalog> check_benchmark_catalog(std::string_view out) {
  auto c = parse_benchmark_catalog(out);
  if (!c) return commandError("invalid_protocol");
  // Output that parses can still break the catalogue's rules; the validator's error is then
  // returned as it is.
  if (auto bad = validate_benchmark_catalog(*c)) return bad;
  return std::move(*c);
}

base::Result<base::ojson> benchmark_catalog(AppHandle& app) {
  auto status = query_auth_status(app);
  if (!status) return status.error();
  if (!status->signed_in) return commandError("not_signed_in");
  auto out = run_sidecar(app, {"desktop-benchmark-catalog"}, kSidecarDeadline, kCatalogStdoutCap);
  if (!out) return out.error();
  if (out->exit_code != 0) return commandError("benchmark_unavailable");
  auto c = check_benchmark_catalog(out->stdout_);
  if (!c) return c.error();
  return catalog_json(*c);
}

base::Result<base::ojson> check_upload_outcome(std::string_view out, const std::string& runId, std::uint64_t rows) {
  auto failed = commandError("benchmark_upload_failed");
  std::string text = lossy_utf8(out);
  std::optional<std::string> line;
  // Only the first line starting with "{" is taken as the answer, so other output before it is
  // ignored. If that line does not parse, later ones are not tried.
  for (std::string_view l : base::split(text, "\n")) {
    auto t = base::trimSpace(l);
    if (!t.empty() && t.front() == '{') {
      line = t;
      break;
    }
  }
  if (!line) return failed;
  auto o = parse_upload_outcome(*line);
  if (!o) return failed;
  if (o->ok) {
    // Success must match what was sent: for a run of 4 results, an answer reporting 3 imported is
    // a failed upload.
    if (o->run_id != runId || o->imported_results != rows) return failed;
    base::ojson summary = base::ojson::object();
    summary["run_id"] = o->run_id;
    summary["imported_results"] = o->imported_results;
    return summary;
  }
  // The client could not hand the results to the service (not reached, or it
  // failed): a run to upload was there, so this is no "nothing to upload".
  if (o->code == "unavailable") return commandError("benchmark_service_unavailable");
  // Only these codes pass through unchanged; an unknown one becomes the general upload failure.
  for (auto pass : {"not_signed_in", "invalid_benchmark", "invalid_signature", "benchmark_conflict"})
    if (o->code == pass) return commandError(o->code);
  return failed;
}

base::Result<base::ojson> benchmark_upload(AppHandle& app, BenchmarkRuns& runs, AuthState& auth,
                                           const std::string& runId) {
  // Held until the function returns, so the sign-in check, the logout generation and the upload
  // itself all fall under one lock.
  AuthLock lock(auth);
  if (!auth.signed_in.load()) return commandError("not_signed_in");
  auto run = upload_frame_for_run(runs, runId, auth.logout_generation.load());
  if (!run) return run.error();
  std::string frame = record_text(upload_frame_json(*run)) + "\n";
  auto out = run_sidecar_with_input(app, {"desktop-benchmark-upload", "--stdin", "--format=json"}, frame);
  if (!out) return out.error();
  return check_upload_outcome(out->stdout_, run->run_id, run->results.size());
}

}  // namespace tollvane::desktop::benchmark
