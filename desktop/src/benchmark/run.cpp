// benchmark_run: the request checked, the sign-in and the one-run claim
// taken, the repository pinned at its HEAD, one throw-away clone and task
// file per candidate in a temporary folder, all candidates run at once, the
// results ranked, and the run kept for upload when it qualifies. The folder
// and the claim are released on every way out.
#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/crypto.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "desktop/src/auth/status.h"
#include "desktop/src/benchmark/candidate.h"
#include "desktop/src/benchmark/commands.h"
#include "desktop/src/benchmark/run_folder.h"
#include "desktop/src/targets/detection_context.h"

namespace tollvane::desktop::benchmark {

namespace {

std::optional<std::string> randomUUID() {
  auto b = base::randomBytes(16);
  if (!b) return std::nullopt;
  std::string bytes = *b;
  bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
  std::string hex;
  append_hex(bytes, hex);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

BenchmarkProgress preparingEvent(const std::string& runId, std::uint64_t index, const BenchmarkCandidate& c) {
  BenchmarkProgress p;
  p.run_id = runId;
  p.candidate_index = index;
  p.harness = c.harness;
  p.model = c.model;
  p.phase = BenchmarkPhase::Preparing;
  p.activity = initial_activity(c.harness);
  return p;
}

// Whether the candidate's agent did its work: a failed, timed-out or
// cancelled one produced nothing to compare and never ranks above one that
// did, whatever the scores say.
bool agentFinished(const BenchmarkCandidateResult& r) {
  return r.status != BenchmarkStatus::AgentFailed && r.status != BenchmarkStatus::TimedOut &&
         r.status != BenchmarkStatus::Cancelled;
}

bool rankBefore(const BenchmarkCandidateResult& a, const BenchmarkCandidateResult& b) {
  if (agentFinished(a) != agentFinished(b)) return agentFinished(a);
  if (a.score.has_value() != b.score.has_value()) return a.score.has_value();
  if (a.score && *a.score != *b.score) return *a.score > *b.score;
  if (a.duration_ms != b.duration_ms) return a.duration_ms < b.duration_ms;
  if (a.harness != b.harness) return a.harness < b.harness;
  return a.model < b.model;
}

// The outcome of preparing one clone.
enum class Prepared { Done, Cancelled };

// The committer name and e-mail set in the user's repository, each given to
// every clone.
using Identity = std::vector<std::pair<std::string, std::string>>;

base::Result<Identity> repositoryIdentity(const fs::path& top) {
  Identity out;
  for (const char* key : {"user.name", "user.email"}) {
    auto q = git_output(top, {"config", "--get", key});
    if (!q) return q.error();
    if (q->status != 0) continue;
    if (!base::validUTF8(q->out)) return commandError("benchmark_git");
    out.emplace_back(key, base::trimSpace(q->out));
  }
  return out;
}

base::Result<Prepared> prepareCandidate(const fs::path& top, const fs::path& work, const std::string& revision,
                                        const Identity& identity, const fs::path& taskFile, const std::string& task,
                                        const CancelReceiver& cancel) {
  auto step = [&](std::vector<std::string> args) { return run_git_step(args, cancel); };
  for (auto args :
       {std::vector<std::string>{"clone", "--quiet", "--no-checkout", "--no-hardlinks", top.string(), work.string()},
        std::vector<std::string>{"-C", work.string(), "checkout", "--quiet", "--detach", revision},
        std::vector<std::string>{"-C", work.string(), "remote", "remove", "origin"}}) {
    auto r = step(args);
    if (!r) return r.error();
    if (*r == StepResult::Cancelled) return Prepared::Cancelled;
  }
  for (const auto& entry : identity) {
    if (is_cancelled(cancel)) return Prepared::Cancelled;
    auto r = step({"-C", work.string(), "config", "--local", entry.first, entry.second});
    if (!r) return r.error();
    if (*r == StepResult::Cancelled) return Prepared::Cancelled;
  }
  std::error_code ec;
  auto logs = work / ".git" / "logs";
  if (fs::exists(logs, ec)) {
    fs::remove_all(logs, ec);
    if (ec) return commandError("benchmark_git");
  }
  std::ofstream f(taskFile, std::ios::binary | std::ios::trunc);
  f.write(task.data(), static_cast<std::streamsize>(task.size()));
  f.close();
  if (!f) return commandError("benchmark_unavailable");
  return Prepared::Done;
}

}  // namespace

std::optional<std::string> join_search_path(const std::vector<fs::path>& dirs) {
  std::string out;
  for (const auto& d : dirs) {
    auto s = d.string();
    if (s.find(':') != std::string::npos) continue;
    if (!out.empty()) out.push_back(':');
    out += s;
  }
  return out;
}

base::Result<base::ojson> benchmark_run(AppHandle& app, BenchmarkRuns& runs, AuthState& auth,
                                        const base::ojson& requestJSON) {
  BenchmarkRequest req = read_benchmark_request(requestJSON);
  if (auto bad = validate_benchmark_request(req)) return bad;
  const std::uint64_t signOutCount = auth.logout_generation.load();
  auto status = query_auth_status(app);
  if (!status) return status.error();
  if (!status->signed_in) return commandError("not_signed_in");
  std::optional<RunOwner> owner;
  if (status->user_id && status->api_base) owner = RunOwner{*status->user_id, *status->api_base};

  auto claim = begin_run(runs);
  if (!claim) return claim.error();
  const CancelReceiver cancel = (*claim)->cancel;
  set_last_run(runs, std::nullopt);

  auto top = resolve_repository_root(req.repository);
  if (!top) return top.error();
  auto revision = git_text(*top, {"rev-parse", "HEAD"});
  if (!revision) return revision.error();
  auto tree = git_text(*top, {"rev-parse", "HEAD^{tree}"});
  if (!tree) return tree.error();
  const std::string repositoryDigest = benchmark_digest("repository", *tree);
  const std::string taskDigest = benchmark_digest("task", req.task);
  auto recordId = randomUUID();
  if (!recordId) return commandError("benchmark_unavailable");
  auto sidecar = app.sidecarPath();
  if (!sidecar) return commandError("sidecar_missing");
  auto folder = RunFolder::create();
  if (!folder) return commandError("benchmark_unavailable");

  auto identity = repositoryIdentity(*top);
  if (!identity) return identity.error();

  // The clones do not depend on each other, so they are made side by side;
  // their outcomes are then taken in request order, as if made one by one:
  // the first failure is the run's, and a cancel keeps the clones before it.
  std::vector<CandidateWorkspace> workspaces;
  for (std::size_t i = 0; i < req.candidates.size(); ++i) {
    const auto& c = req.candidates[i];
    emit_benchmark_progress(app, preparingEvent(req.run_id, i, c));
    workspaces.push_back(CandidateWorkspace{c.harness, c.model, folder->path() / ("candidate-" + std::to_string(i)),
                                            folder->path() / ("task-" + std::to_string(i) + ".txt"), i});
  }
  std::vector<std::optional<base::Result<Prepared>>> outcomes(workspaces.size());
  {
    std::vector<std::thread> preparing;
    for (std::size_t i = 0; i < workspaces.size(); ++i) {
      preparing.emplace_back([&, i] {
        try {
          outcomes[i] = prepareCandidate(*top, workspaces[i].work_dir, *revision, *identity, workspaces[i].task_file,
                                         req.task, cancel);
        } catch (...) {
          outcomes[i] = commandError("benchmark_unavailable");
        }
      });
    }
    for (auto& t : preparing) t.join();
  }
  std::vector<CandidateWorkspace> prepared;
  bool cancelledInPreparation = false;
  for (std::size_t i = 0; i < workspaces.size(); ++i) {
    if (!*outcomes[i]) return outcomes[i]->error();
    if (**outcomes[i] == Prepared::Cancelled) {
      cancelledInPreparation = true;
      break;
    }
    prepared.push_back(std::move(workspaces[i]));
  }
  std::optional<Grader> grader;
  if (!prepared.empty()) grader = detect_grader(prepared.front().work_dir);
  std::optional<std::string> graderLabel;
  if (grader) graderLabel = grader->label;

  BenchmarkRunRecord record;
  record.run_id = *recordId;
  record.revision = *revision;
  record.grader = graderLabel;
  if (cancelledInPreparation || is_cancelled(cancel)) {
    record.results = emit_cancelled_candidates(app, req.run_id, req.candidates, 0, graderLabel);
    return run_record_json(record);
  }

  auto host = targets::system_target_host();
  auto searchPath = join_search_path(targets::cli_search_dirs(targets::collect_detection_context(host), host));
  CandidateContext ctx{&app, *sidecar, req.run_id, *revision, searchPath, cancel, req.timeout_seconds};
  ctx.scope = folder->scope();
  // Recorded with the folder, for a start after a kill of the app to stop.
  ctx.group_started = [f = folder.get()](int id) { f->record_group(id); };
  std::mutex resultsLock;
  std::vector<BenchmarkCandidateResult> results;
  std::vector<std::thread> tasks;
  for (const auto& ws : prepared) {
    tasks.emplace_back([&ctx, &ws, &grader, &resultsLock, &results] {
      try {
        auto r = run_candidate(ctx, ws, grader);
        std::lock_guard l(resultsLock);
        results.push_back(std::move(r));
      } catch (...) {
        // A candidate that fails internally leaves no result.
      }
    });
  }
  for (auto& t : tasks) t.join();
  std::stable_sort(results.begin(), results.end(), rankBefore);

  auto uploadable =
      build_uploadable_run(*recordId, signOutCount, owner, repositoryDigest, taskDigest, graderLabel, results);
  record.uploadable = uploadable.has_value();
  set_last_run(runs, std::move(uploadable));
  record.results = std::move(results);
  return run_record_json(record);
}

}  // namespace tollvane::desktop::benchmark
