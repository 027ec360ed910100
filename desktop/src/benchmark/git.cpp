#include "desktop/src/benchmark/git.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::uint64_t mix64(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t nameHash(std::uint64_t parent, std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ parent;
  for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ULL;
  return mix64(h);
}

std::int64_t nanos(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}
#ifdef __APPLE__
std::int64_t modifiedNs(const struct stat& st) { return nanos(st.st_mtimespec); }
std::int64_t changedNs(const struct stat& st) { return nanos(st.st_ctimespec); }
#else
std::int64_t modifiedNs(const struct stat& st) { return nanos(st.st_mtim); }
std::int64_t changedNs(const struct stat& st) { return nanos(st.st_ctim); }
#endif

// One stamp being taken: every entry adds a digest of its path and stat
// data; the digests are summed, so the order a folder lists them in does
// not matter.
struct StampWalk {
  std::int64_t settledBeforeNs;
  std::size_t cap;
  TreeStamp stamp;
  bool usable = true;

  void add(std::uint64_t path, const struct stat* st) {
    std::uint64_t h = path;
    if (st) {
      for (std::uint64_t f :
           {static_cast<std::uint64_t>(st->st_mode), static_cast<std::uint64_t>(st->st_size),
            static_cast<std::uint64_t>(st->st_ino), static_cast<std::uint64_t>(st->st_dev),
            static_cast<std::uint64_t>(modifiedNs(*st)), static_cast<std::uint64_t>(changedNs(*st))})
        h = mix64(h ^ f);
      if (modifiedNs(*st) >= settledBeforeNs || changedNs(*st) >= settledBeforeNs) usable = false;
    } else {
      h = mix64(h ^ 0x6d697373696e67ULL);  // absent
    }
    stamp.sum += h;
    stamp.mix ^= mix64(h + 0x5bd1e995ULL);
    if (++stamp.entries > cap) usable = false;
  }

  // A single file or folder outside the tree: its own stat data only.
  void addOne(const fs::path& p) {
    struct stat st {};
    const bool there = ::lstat(p.c_str(), &st) == 0;
    if (!there && errno != ENOENT && errno != ENOTDIR) usable = false;
    add(nameHash(0, p.native()), there ? &st : nullptr);
  }

  // An open folder's entries, and below each folder among them (links are
  // not followed); `skip` is a name left out. Takes ownership of `fd`.
  void folder(int fd, std::uint64_t path, const char* skip) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      usable = false;
      return;
    }
    while (usable) {
      errno = 0;
      const dirent* e = ::readdir(d);
      if (!e) {
        if (errno != 0) usable = false;
        break;
      }
      std::string_view name = e->d_name;
      if (name == "." || name == ".." || (skip && name == skip)) continue;
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Removed since it was listed: the folder's own times tell.
        if (errno != ENOENT) usable = false;
        continue;
      }
      const std::uint64_t h = nameHash(path, name);
      add(h, &st);
      if (S_ISDIR(st.st_mode)) {
        int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
          if (errno != ENOENT) usable = false;
          continue;
        }
        folder(sub, h, nullptr);
      }
    }
    ::closedir(d);
  }
};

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

std::optional<TreeStamp> work_tree_stamp(const fs::path& workTree, std::chrono::system_clock::time_point settledBefore,
                                         std::size_t cap, bool* tooLarge) {
  StampWalk w{std::chrono::duration_cast<std::chrono::nanoseconds>(settledBefore.time_since_epoch()).count(), cap, {}};
  // What decides how "add" reads the tree besides the tree itself: the
  // clone's settings, its ignore and attribute files, and the user's.
  const auto dotGit = workTree / ".git";
  for (const char* f : {"index", "config", "info", "info/exclude", "info/attributes", "info/sparse-checkout"})
    w.addOne(dotGit / f);
  w.addOne("/etc/gitconfig");
  std::optional<fs::path> userConfig;
  if (auto x = platform::getenv("XDG_CONFIG_HOME"); x && !x->empty()) userConfig = fs::path(*x) / "git";
  if (auto home = platform::getenv("HOME"); home && !home->empty()) {
    w.addOne(fs::path(*home) / ".gitconfig");
    if (!userConfig) userConfig = fs::path(*home) / ".config" / "git";
  }
  if (userConfig)
    for (const char* f : {"config", "ignore", "attributes"}) w.addOne(*userConfig / f);
  int fd = ::open(workTree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat top {};
  if (::fstat(fd, &top) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  w.add(nameHash(0, "."), &top);
  w.folder(fd, nameHash(0, "."), ".git");
  if (tooLarge) *tooLarge = w.stamp.entries > cap;
  if (!w.usable) return std::nullopt;
  return w.stamp;
}

WorkTreeSnapshots::WorkTreeSnapshots(fs::path workTree, std::string baseRevision,
                                     std::chrono::system_clock::duration settle)
    : workTree_(std::move(workTree)), baseRevision_(std::move(baseRevision)), settle_(settle) {}

WorkTreeSnapshots::~WorkTreeSnapshots() { discard(); }

void WorkTreeSnapshots::discard() {
  if (dir_) {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
  }
  dir_.reset();
  warm_ = false;
}

// Brings the private index to the base tree, keeping the stat data of every
// entry whose content is the base's (the one-tree merge of "read-tree -m"),
// so that "add" rehashes only the files that differ from the base. "-i"
// leaves the work tree out of the merge: without it, an entry that differs
// from the base and from its file (an agent's file changed again since the
// last measure, or since its commit) refuses the merge.
bool WorkTreeSnapshots::prepare(const PrivateIndexEnv& env, const CancelReceiver& cancel,
                                const CancelReceiver* stop) {
  const std::vector<std::string> merge{"read-tree", "-m", "-i", baseRevision_};
  if (warm_) return run_git(workTree_, merge, env, cancel, stop).has_value();
  // The first measure seeds the index with a copy of the clone's own, which
  // is only read. The copy keeps the original's modification time: git
  // judges an entry as possibly changed within the same tick as the index
  // was written by that time, and a fresh time would hide such a change.
  // When the copy cannot be used, the base tree is read into an empty index.
  std::error_code ec;
  const auto own = workTree_ / ".git" / "index";
  bool seeded = fs::copy_file(own, env.index_file, ec) && !ec;
  if (seeded) {
    auto when = fs::last_write_time(own, ec);
    if (!ec) fs::last_write_time(env.index_file, when, ec);
    seeded = !ec;
  }
  if (seeded && run_git(workTree_, merge, env, cancel, stop)) return true;
  fs::remove(env.index_file, ec);
  return run_git(workTree_, {"read-tree", baseRevision_}, env, cancel, stop).has_value();
}

DiffStats WorkTreeSnapshots::take(const CancelReceiver& cancel, const CancelReceiver* stop) {
  // Stamping a larger tree would cost about what git's own pass over it does.
  constexpr std::size_t kStampCap = 50000;
  std::optional<TreeStamp> stamp;
  if (stamping_ && !is_cancelled(cancel) && !(stop && is_cancelled(*stop))) {
    bool tooLarge = false;
    stamp = work_tree_stamp(workTree_, std::chrono::system_clock::now() - settle_, kStampCap, &tooLarge);
    if (stamp && last_ && last_->first == *stamp) return last_->second;
    if (tooLarge) stamping_ = false;
  }
  last_.reset();
  DiffStats s = measure(cancel, stop);
  // A listing cut at the cap cannot be told from one whose reader was late,
  // which another measure may read whole: only whole ones are kept.
  if (stamp && !s.diff_truncated) last_.emplace(*stamp, s);
  return s;
}

DiffStats WorkTreeSnapshots::measure(const CancelReceiver& cancel, const CancelReceiver* stop) {
  ++measures_;
  DiffStats failed;
  failed.diff_truncated = true;
  std::error_code ec;
  if (!dir_) {
    auto tmp = fs::temp_directory_path(ec);
    if (ec) return failed;
    auto t = base::createUniqueDir(tmp, "tollvane-snapshot-");
    if (!t) return failed;
    dir_ = *t;
    if (!fs::create_directory(*dir_ / "objects", ec) || ec) {
      discard();
      return failed;
    }
  }
  PrivateIndexEnv env{*dir_ / "benchmark.index", *dir_ / "objects", workTree_ / ".git" / "objects"};
  std::optional<GitOutput> diff;
  if (fs::is_directory(env.alternate_object_directories, ec) && prepare(env, cancel, stop) &&
      run_git(workTree_, {"add", "-A", "--", "."}, env, cancel, stop))
    diff = run_git(workTree_, {"diff", "--cached", "--numstat", baseRevision_, "--"}, env, cancel, stop);
  if (!diff) {
    // A git stopped half-way may have left its lock or a torn index behind.
    const bool wasWarm = warm_;
    discard();
    // What an earlier measure left may no longer hold (the clone may have
    // pruned an object that the index names): one fresh try tells.
    if (wasWarm && !is_cancelled(cancel) && !(stop && is_cancelled(*stop))) return measure(cancel, stop);
    return failed;
  }
  warm_ = true;
  DiffStats s = parse_numstat(base::lossyUTF8(diff->stdout_));
  s.diff_truncated = diff->truncated;
  return s;
}

DiffStats snapshot_work_tree(const fs::path& workTree, const std::string& baseRevision, const CancelReceiver& cancel,
                             const CancelReceiver* stop) {
  return WorkTreeSnapshots(workTree, baseRevision).measure(cancel, stop);
}

}  // namespace tollvane::desktop::benchmark
