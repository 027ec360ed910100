#include "desktop/src/benchmark/git.h"

#include <system_error>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/strings.h"

namespace tollvane::desktop::benchmark {

namespace {

constexpr std::chrono::seconds kGitLimit{2};
constexpr std::chrono::seconds kDrainGrace{1};

base::Error gitError() { return commandError("benchmark_git"); }

std::vector<std::string> gitArgv(const fs::path& git, const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv{git.string(), "-C", folder.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// An unsigned decimal with an optional leading "+", within 32 bits.
std::optional<std::uint32_t> numstatCount(std::string_view f) {
  if (!f.empty() && f.front() == '+') f.remove_prefix(1);
  if (f.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : f) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xffffffffULL) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

void addSaturating(std::uint32_t& total, std::uint32_t n) {
  total = (0xffffffffU - total < n) ? 0xffffffffU : total + n;
}

}  // namespace

std::string lossy_utf8(std::string_view s) { return base::lossyUTF8(s); }

std::optional<fs::path> find_git() { return platform::lookPath("git"); }

std::optional<GitOutput> run_git(const fs::path& workTree, const std::vector<std::string>& args,
                                 const PrivateIndexEnv& env, const CancelReceiver& cancel, const CancelReceiver* stop) {
  if (is_cancelled(cancel) || (stop && is_cancelled(*stop))) return std::nullopt;
  auto git = find_git();
  if (!git) return std::nullopt;
  platform::SpawnOptions opt;
  opt.argv = gitArgv(*git, workTree, args);
  auto e = platform::currentEnv();
  platform::setEnv(e, "GIT_INDEX_FILE", env.index_file.string());
  platform::setEnv(e, "GIT_OBJECT_DIRECTORY", env.object_directory.string());
  platform::setEnv(e, "GIT_ALTERNATE_OBJECT_DIRECTORIES", env.alternate_object_directories.string());
  opt.env = std::move(e);
  opt.in = platform::Stdio::Null;
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Null;
  auto child = TreeChild::spawn(std::move(opt));
  if (!child) return std::nullopt;
  int fd = child->takeStdout();
  if (fd < 0) return std::nullopt;
  auto reader = PipeTask::start(fd, capture_pipe(kGitOutputCap));

  auto race = race_child_with_cancel(*child, Clock::now() + kGitLimit, cancel, stop);
  bool ok = race.kind == RaceKind::Exited && race.code == 0;
  if (race.kind == RaceKind::Elapsed || race.kind == RaceKind::Cancelled) kill_process_tree(*child);
  if (race.kind == RaceKind::Exited) child->killLeftovers();

  GitOutput out;
  PipeBytes bytes;
  switch (reader.join(kDrainGrace, bytes)) {
    case PipeTask::Join::Done:
      out.stdout_ = std::move(bytes.bytes);
      out.truncated = bytes.truncated;
      break;
    case PipeTask::Join::Failed: out.truncated = true; break;
    case PipeTask::Join::Late:
      // A grandchild still holds the pipe: the reader ends when it closes.
      reader.detach();
      out.truncated = true;
      break;
  }
  if (!ok) return std::nullopt;
  return out;
}

base::Result<GitCapture> git_output(const fs::path& folder, const std::vector<std::string>& args) {
  auto git = find_git();
  if (!git) return gitError();
  platform::SpawnOptions opt;
  opt.argv = gitArgv(*git, folder, args);
  opt.in = platform::Stdio::Null;
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Pipe;
  auto r = platform::run(std::move(opt));
  if (!r) return gitError();
  return GitCapture{r->status.shellStatus(), std::move(r->out), std::move(r->err)};
}

base::Result<std::string> git_text(const fs::path& folder, const std::vector<std::string>& args) {
  auto r = git_output(folder, args);
  if (!r) return r.error();
  if (r->status != 0 || !base::validUTF8(r->out)) return gitError();
  return base::trimSpace(r->out);
}

base::Result<fs::path> resolve_repository_root(const std::string& path) {
  auto full = [](const fs::path& p) -> std::optional<fs::path> {
    std::error_code ec;
    auto abs = fs::absolute(p, ec);
    if (ec) return std::nullopt;
    return abs.lexically_normal();
  };
  auto dir = full(path);
  if (!dir) return commandError("benchmark_repository");
  std::error_code ec;
  if (!fs::is_directory(*dir, ec)) return commandError("benchmark_repository");
  auto top = git_text(*dir, {"rev-parse", "--show-toplevel"});
  if (!top) return top.error();
  auto root = full(*top);
  if (!root || top->empty()) return commandError("benchmark_repository");
  return *root;
}

base::Result<StepResult> run_git_step(const std::vector<std::string>& args, const CancelReceiver& cancel) {
  if (is_cancelled(cancel)) return StepResult::Cancelled;
  auto git = find_git();
  if (!git) return gitError();
  platform::SpawnOptions opt;
  opt.argv = {git->string()};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.in = opt.out = opt.err = platform::Stdio::Null;
  auto child = TreeChild::spawn(std::move(opt));
  if (!child) return gitError();
  auto race = race_wait_with_cancel(*child, cancel);
  switch (race.kind) {
    case RaceKind::Exited:
      if (race.code == 0) return StepResult::Completed;
      return gitError();
    case RaceKind::Cancelled: kill_process_tree(*child); return StepResult::Cancelled;
    default: return gitError();
  }
}

DiffStats parse_numstat(std::string_view text) {
  DiffStats s;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto t1 = line.find('\t');
    if (t1 == std::string_view::npos) continue;
    auto t2 = line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) continue;
    addSaturating(s.changed_files, 1);
    if (auto a = numstatCount(line.substr(0, t1))) addSaturating(s.additions, *a);
    if (auto d = numstatCount(line.substr(t1 + 1, t2 - t1 - 1))) addSaturating(s.deletions, *d);
  }
  return s;
}

DiffStats snapshot_work_tree(const fs::path& workTree, const std::string& baseRevision, const CancelReceiver& cancel,
                             const CancelReceiver* stop) {
  DiffStats failed;
  failed.diff_truncated = true;
  std::error_code ec;
  auto tmp = fs::temp_directory_path(ec);
  if (ec) return failed;
  auto t = base::createUniqueDir(tmp, "tollvane-snapshot-");
  if (!t) return failed;
  struct Remove {
    fs::path dir;
    ~Remove() {
      std::error_code e;
      fs::remove_all(dir, e);
    }
  } remove{*t};
  PrivateIndexEnv env{*t / "benchmark.index", *t / "objects", workTree / ".git" / "objects"};
  if (!fs::create_directory(env.object_directory, ec) || ec) return failed;
  if (!fs::is_directory(env.alternate_object_directories, ec)) return failed;
  // The private index starts as a copy of the clone's own index, which is
  // only read: the one-tree merge then loads the base tree but keeps the
  // file stat data of the unchanged entries, so that "add" rehashes only
  // what changed instead of every file of the work tree. When the copy
  // cannot be used, the base tree is read into an empty index.
  bool seeded = fs::copy_file(workTree / ".git" / "index", env.index_file, ec) && !ec;
  ec.clear();
  if (!(seeded && run_git(workTree, {"read-tree", "-m", baseRevision}, env, cancel, stop))) {
    fs::remove(env.index_file, ec);
    if (!run_git(workTree, {"read-tree", baseRevision}, env, cancel, stop)) return failed;
  }
  if (!run_git(workTree, {"add", "-A", "--", "."}, env, cancel, stop)) return failed;
  auto diff = run_git(workTree, {"diff", "--cached", "--numstat", baseRevision, "--"}, env, cancel, stop);
  if (!diff) return failed;
  DiffStats s = parse_numstat(base::lossyUTF8(diff->stdout_));
  s.diff_truncated = diff->truncated;
  return s;
}

}  // namespace tollvane::desktop::benchmark
