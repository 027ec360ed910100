#include "desktop/src/benchmark/git.h"

#include <limits>
#include <map>
#include <mutex>
#include <system_error>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/platform/process.h"
#include "base/platform/tree_stat.h"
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

// One stamp being taken: every entry adds a digest of its path and stat
// data; the digests are summed, so the order a folder lists them in does
// not matter.
struct StampWalk {
  std::int64_t settledBeforeNs;
  std::size_t cap;
  TreeStamp stamp;
  bool usable = true;

  void add(std::uint64_t path, const platform::EntryStat* st) {
    std::uint64_t h = path;
    if (st) {
      for (std::uint64_t f : {st->mode, st->size, st->inode, st->device, static_cast<std::uint64_t>(st->modifiedNs),
                              static_cast<std::uint64_t>(st->changedNs)})
        h = mix64(h ^ f);
      if (st->modifiedNs >= settledBeforeNs || st->changedNs >= settledBeforeNs) usable = false;
    } else {
      h = mix64(h ^ 0x6d697373696e67ULL);  // absent
    }
    stamp.sum += h;
    stamp.mix ^= mix64(h + 0x5bd1e995ULL);
    if (++stamp.entries > cap) usable = false;
  }

  // A single file or folder outside the tree: its own stat data only.
  void addOne(const fs::path& p) {
    auto st = platform::statEntry(p);
    if (!st) usable = false;
    add(nameHash(0, p.native()), st && *st ? &**st : nullptr);
  }

  // An entry of the tree: the digest of its path is its folder's chained
  // with its name, and is the tag its own entries get.
  std::optional<std::uint64_t> entry(std::uint64_t folder, std::string_view name, const platform::EntryStat& st) {
    const std::uint64_t h = nameHash(folder, name);
    add(h, &st);
    if (!usable) return std::nullopt;
    return h;
  }
};

std::uint32_t bigEndian32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// A decimal count of a cached-tree record, "-1" for an invalid one, ended by
// `end`; advances `at` past the end character.
std::optional<long long> cachedTreeCount(std::string_view b, std::size_t& at, char end) {
  auto stop = b.find(end, at);
  if (stop == std::string_view::npos || stop == at || stop - at > 10) return std::nullopt;
  std::string_view digits = b.substr(at, stop - at);
  at = stop + 1;
  if (digits == "-1") return -1;
  long long v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool isObjectId(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The tree of the base revision. A commit named by its id always holds the
// same tree, so the answer is kept for the process: the candidates of a
// run, which share their base, ask git once.
std::optional<std::string> baseTreeId(const fs::path& workTree, const std::string& revision, const PrivateIndexEnv& env,
                                      const CancelReceiver& cancel, const CancelReceiver* stop,
                                      const platform::ProcessSet* processes) {
  static std::mutex lock;
  static std::map<std::string, std::string> known;
  const bool keep = isObjectId(revision);
  if (keep) {
    std::lock_guard l(lock);
    if (auto it = known.find(revision); it != known.end()) return it->second;
  }
  auto out =
      run_git(workTree, {"rev-parse", "--verify", "--quiet", revision + "^{tree}"}, env, cancel, stop, processes);
  if (!out) return std::nullopt;
  std::string id = base::trimSpace(out->stdout_);
  if (!isObjectId(id)) return std::nullopt;
  if (keep) {
    std::lock_guard l(lock);
    if (known.size() >= 64) known.clear();
    known.emplace(revision, id);
  }
  return id;
}

// "add" compresses every new file through a zlib stream of its own, about
// 256 KiB allocated and freed per file. glibc returns freed memory at the top
// of the heap to the kernel once it passes 128 KiB, so each file paid for
// that memory's pages again: two fifths of the processor time of a first
// snapshot of 50 changed files in a 10,000-file tree, where every changed file
// is new to the private object store. A short-lived git may keep what it
// frees. A threshold the user set stays.
void keepFreedMemory(platform::Env& env) {
  constexpr std::string_view kTrim = "glibc.malloc.trim_threshold=";
  std::string tunables = platform::getEnv(env, "GLIBC_TUNABLES").value_or("");
  if (tunables.find(kTrim) != std::string::npos) return;
  if (!tunables.empty()) tunables += ':';
  tunables += std::string(kTrim) + "67108864";
  platform::setEnv(env, "GLIBC_TUNABLES", tunables);
}

}  // namespace

std::string lossy_utf8(std::string_view s) { return base::lossyUTF8(s); }

std::optional<fs::path> find_git() { return platform::lookPath("git"); }

std::optional<GitOutput> run_git(const fs::path& workTree, const std::vector<std::string>& args,
                                 const PrivateIndexEnv& env, const CancelReceiver& cancel, const CancelReceiver* stop,
                                 const platform::ProcessSet* processes) {
  if (is_cancelled(cancel) || (stop && is_cancelled(*stop))) return std::nullopt;
  auto git = find_git();
  if (!git) return std::nullopt;
  platform::SpawnOptions opt;
  opt.argv = gitArgv(*git, workTree, args);
  auto e = platform::currentEnv();
  platform::setEnv(e, "GIT_INDEX_FILE", env.index_file.string());
  platform::setEnv(e, "GIT_OBJECT_DIRECTORY", env.object_directory.string());
  platform::setEnv(e, "GIT_ALTERNATE_OBJECT_DIRECTORIES", env.alternate_object_directories.string());
  keepFreedMemory(e);
  opt.env = std::move(e);
  opt.processSet = processes;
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

std::optional<std::string> index_tree_id(std::string_view b, std::size_t hashBytes) {
  if (hashBytes != 20 && hashBytes != 32) return std::nullopt;
  if (b.size() < 12 + hashBytes || b.substr(0, 4) != "DIRC") return std::nullopt;
  const std::uint32_t version = bigEndian32(b, 4), count = bigEndian32(b, 8);
  if (version < 2 || version > 4) return std::nullopt;
  const std::size_t end = b.size() - hashBytes;  // the file's own checksum follows
  // Entries: 40 bytes of stat data and mode, the object id, 16 bits of
  // flags holding the name's length, then the name: NUL-padded to a
  // multiple of 8 bytes before version 4, prefix-compressed and
  // NUL-terminated from version 4 on.
  std::size_t at = 12;
  std::size_t lastName = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t fixed = 40 + hashBytes + 2;
    if (end - at < fixed) return std::nullopt;
    const auto flags = static_cast<std::uint16_t>((static_cast<unsigned char>(b[at + fixed - 2]) << 8) |
                                                  static_cast<unsigned char>(b[at + fixed - 1]));
    // Any flag but the name's length (stage, extended, assume-valid) changes
    // what the entry means for "add".
    if (flags & 0xf000) return std::nullopt;
    std::size_t p = at + fixed;
    if (version < 4) {
      const auto nul = b.find('\0', p);
      if (nul == std::string_view::npos || nul >= end) return std::nullopt;
      const std::size_t len = nul - p;
      if (len < 0xfff ? len != (flags & 0xfffu) : (flags & 0xfffu) != 0xfff) return std::nullopt;
      at += (fixed + len + 8) & ~std::size_t{7};
      if (at > end) return std::nullopt;
    } else {
      // The number of bytes to drop from the previous name, as git's
      // offset varint.
      std::size_t strip = 0;
      for (int n = 0;; ++n) {
        if (p >= end || n > 9) return std::nullopt;
        const auto c = static_cast<unsigned char>(b[p++]);
        strip = (n == 0 ? 0 : (strip + 1) << 7) | (c & 0x7f);
        if (!(c & 0x80)) break;
      }
      if (strip > lastName) return std::nullopt;
      const auto nul = b.find('\0', p);
      if (nul == std::string_view::npos || nul >= end) return std::nullopt;
      lastName = lastName - strip + (nul - p);
      at = nul + 1;
    }
  }
  // Extensions: a 4-byte signature and a 32-bit size each. One whose
  // signature does not start with an upper-case letter must be understood
  // (a split or sparse index): such an index is not read here.
  std::optional<std::string> tree;
  while (at < end) {
    if (end - at < 8) return std::nullopt;
    const std::string_view sig = b.substr(at, 4);
    const std::uint32_t size = bigEndian32(b, at + 4);
    at += 8;
    if (size > end - at) return std::nullopt;
    if (sig[0] < 'A' || sig[0] > 'Z') return std::nullopt;
    if (sig == "TREE" && size > 0) {
      // The root's record comes first: an empty path, the number of
      // entries it covers (-1 when invalid), its subtree count, its id.
      std::string_view ext = b.substr(at, size);
      if (ext[0] != '\0') return std::nullopt;
      std::size_t q = 1;
      auto entries = cachedTreeCount(ext, q, ' ');
      auto subtrees = cachedTreeCount(ext, q, '\n');
      if (!entries || !subtrees || *entries != static_cast<long long>(count) || ext.size() - q < hashBytes)
        return std::nullopt;
      static constexpr char kHex[] = "0123456789abcdef";
      std::string hex;
      for (std::size_t k = 0; k < hashBytes; ++k) {
        const auto c = static_cast<unsigned char>(ext[q + k]);
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
      }
      tree = std::move(hex);
    }
    at += size;
  }
  return tree;
}

namespace {

// What decides how "add" reads the tree besides the tree itself: the clone's
// index, settings, ignore and attribute files, and the user's.
void stampSettings(StampWalk& w, const fs::path& workTree) {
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
}

StampWalk stampWalk(std::chrono::system_clock::time_point settledBefore, std::size_t cap) {
  return StampWalk{
      std::chrono::duration_cast<std::chrono::nanoseconds>(settledBefore.time_since_epoch()).count(), cap, {}};
}

}  // namespace

std::optional<TreeStamp> settings_stamp(const fs::path& workTree, std::chrono::system_clock::time_point settledBefore) {
  StampWalk w = stampWalk(settledBefore, std::numeric_limits<std::size_t>::max());
  stampSettings(w, workTree);
  if (!w.usable) return std::nullopt;
  return w.stamp;
}

std::optional<TreeStamp> work_tree_stamp(const fs::path& workTree, std::chrono::system_clock::time_point settledBefore,
                                         std::size_t cap, bool* tooLarge) {
  StampWalk w = stampWalk(settledBefore, cap);
  stampSettings(w, workTree);
  const auto end = platform::walkTree(workTree, ".git",
                                      [&](std::uint64_t folder, std::string_view name, const platform::EntryStat& st) {
                                        return w.entry(folder, name, st);
                                      });
  if (end == platform::TreeWalkEnd::NoRoot) return std::nullopt;
  if (end == platform::TreeWalkEnd::Unreadable) w.usable = false;
  if (tooLarge) *tooLarge = w.stamp.entries > cap;
  if (!w.usable) return std::nullopt;
  return w.stamp;
}

WorkTreeSnapshots::WorkTreeSnapshots(fs::path workTree, std::string baseRevision,
                                     std::chrono::system_clock::duration settle, RunScope scope)
    : workTree_(std::move(workTree)),
      baseRevision_(std::move(baseRevision)),
      settle_(settle),
      scope_(std::move(scope)) {}

WorkTreeSnapshots::~WorkTreeSnapshots() { discard(); }

void WorkTreeSnapshots::discard() {
  if (dir_) {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
  }
  dir_.reset();
  base_.reset();
}

// An index of the base tree carrying the stat data the clone's own index
// holds, so that "add" rehashes only the files that differ from the base.
// A clone fresh from its checkout holds exactly the base tree, which its
// index records as its cached root tree: that index is taken as it is. Any
// other (the agent staged or committed something) is brought to the base
// tree by the one-tree merge of "read-tree -m", which keeps the stat data of
// every entry whose content is the base's; "-i" leaves the work tree out of
// the merge, where an entry that differs from the base and from its file
// would refuse it. When even that fails, the base tree is read into an
// empty index.
std::optional<WorkTreeSnapshots::BaseIndex> WorkTreeSnapshots::seed(const PrivateIndexEnv& env,
                                                                    const CancelReceiver& cancel,
                                                                    const CancelReceiver* stop) {
  std::error_code ec;
  const auto own = workTree_ / ".git" / "index";
  // The time is read before the bytes: git judges an entry changed within
  // the same tick as its index was written as possibly changed, by that
  // time, and an index rewritten meanwhile then only gets an earlier one,
  // which rechecks more entries, never fewer.
  const auto when = fs::last_write_time(own, ec);
  std::optional<std::string> bytes;
  if (!ec)
    if (auto r = base::readFile(own)) bytes = std::move(*r);
  if (bytes) {
    if (auto id = baseTreeId(workTree_, baseRevision_, env, cancel, stop, scope_.processes))
      if (index_tree_id(*bytes, id->size() / 2) == *id) return BaseIndex{std::move(*bytes), when};
    if (is_cancelled(cancel) || (stop && is_cancelled(*stop))) return std::nullopt;
    if (!base::writeFileAtomic(env.index_file, *bytes)) {
      fs::last_write_time(env.index_file, when, ec);
      if (!ec && !run_git(workTree_, {"read-tree", "-m", "-i", baseRevision_}, env, cancel, stop, scope_.processes))
        fs::remove(env.index_file, ec);
    }
  }
  if (!fs::exists(env.index_file, ec) &&
      !run_git(workTree_, {"read-tree", baseRevision_}, env, cancel, stop, scope_.processes))
    return std::nullopt;
  const auto written = fs::last_write_time(env.index_file, ec);
  if (ec) return std::nullopt;
  auto made = base::readFile(env.index_file);
  if (!made) return std::nullopt;
  return BaseIndex{std::move(*made), written};
}

// Every measure starts from the base tree, so that what an earlier one
// recorded (a file since ignored or removed) cannot linger in its counts.
bool WorkTreeSnapshots::prepare(const PrivateIndexEnv& env, const CancelReceiver& cancel, const CancelReceiver* stop) {
  if (!base_) base_ = seed(env, cancel, stop);
  if (!base_ || base::writeFileAtomic(env.index_file, base_->bytes)) return false;
  std::error_code ec;
  fs::last_write_time(env.index_file, base_->written, ec);
  return !ec;
}

DiffStats WorkTreeSnapshots::take(const CancelReceiver& cancel, const CancelReceiver* stop) {
  // Stamping a larger tree would cost about what git's own pass over it does.
  constexpr std::size_t kStampCap = 50000;
  // Each folder's watch holds a little of the kernel's memory, and the
  // user's limit of watches is shared with every other program.
  constexpr std::size_t kWatchCap = 10000;
  std::optional<TreeStamp> stamp;
  if (!is_cancelled(cancel) && !(stop && is_cancelled(*stop))) {
    const auto settled = std::chrono::system_clock::now() - settle_;
    if (watch_) {
      // The watch tells of the tree; only git's settings outside it are
      // stamped. Its events were read before the last measure, so none
      // since means the tree is still what that measure read.
      const auto seen = watch_->poll();
      if (seen == platform::TreeWatch::Poll::Lost) {
        watch_.reset();
      } else {
        stamp = settings_stamp(workTree_, settled);
        if (seen == platform::TreeWatch::Poll::Unchanged && stamp && last_ && last_->first == *stamp)
          return last_->second;
      }
    }
    if (!watch_ && watching_) {
      // Started before the measure it vouches for; one that cannot start
      // (too many folders, or the system's limits) leaves the phase to stamps.
      watch_ = platform::TreeWatch::start(workTree_, ".git", kWatchCap);
      if (watch_) stamp = settings_stamp(workTree_, settled);
      else watching_ = false;
    }
    if (!watch_ && stamping_) {
      bool tooLarge = false;
      stamp = work_tree_stamp(workTree_, settled, kStampCap, &tooLarge);
      if (stamp && last_ && last_->first == *stamp) return last_->second;
      if (tooLarge) stamping_ = false;
    }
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
    // In the run's folder, which a start after a kill of the app removes.
    auto tmp = scope_.scratch.empty() ? fs::temp_directory_path(ec) : scope_.scratch;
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
      run_git(workTree_, {"add", "-A", "--", "."}, env, cancel, stop, scope_.processes))
    diff =
        run_git(workTree_, {"diff", "--cached", "--numstat", baseRevision_, "--"}, env, cancel, stop, scope_.processes);
  if (!diff) {
    // A git stopped half-way may have left its lock or a torn index behind.
    const bool wasWarm = base_.has_value();
    discard();
    // What an earlier measure left may no longer hold (the clone may have
    // pruned an object that the index names): one fresh try tells.
    if (wasWarm && !is_cancelled(cancel) && !(stop && is_cancelled(*stop))) return measure(cancel, stop);
    return failed;
  }
  DiffStats s = parse_numstat(base::lossyUTF8(diff->stdout_));
  s.diff_truncated = diff->truncated;
  return s;
}

DiffStats snapshot_work_tree(const fs::path& workTree, const std::string& baseRevision, const CancelReceiver& cancel,
                             const CancelReceiver* stop, const RunScope& scope) {
  return WorkTreeSnapshots(workTree, baseRevision, WorkTreeSnapshots::kSettle, scope).measure(cancel, stop);
}

}  // namespace tollvane::desktop::benchmark
