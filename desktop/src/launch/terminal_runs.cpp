#include "desktop/src/launch/terminal_runs.h"

#include <charconv>
#include <system_error>

#include "base/fs.h"
#include "base/platform/process.h"
#include "desktop/src/shell_core/run_owner.h"

namespace tollvane::desktop::launch {

namespace {

// The number a wrapper wrote (digits and a line end); nothing while the file
// is missing or holds anything else.
std::optional<int> read_number_file(const fs::path& path) {
  auto text = base::readFile(path, 64);
  if (!text || !text->ends_with('\n')) return std::nullopt;
  std::string_view s = *text;
  s.remove_suffix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || value < 0) return std::nullopt;
  return value;
}

void remove_run_dir(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

base::ojson TerminalRunEnd::toJSON() const {
  base::ojson j = base::ojson::object();
  j["target_id"] = subject.target_id;
  j["kind"] = subject.kind == TerminalRunKind::Install ? "install" : "open";
  j["status"] = status ? base::ojson(*status) : base::ojson(nullptr);
  return j;
}

TerminalRuns::TerminalRuns() : TerminalRuns(Options{}) {}

TerminalRuns::TerminalRuns(Options options) : options_(std::move(options)) {
  if (!options_.alive) options_.alive = platform::isAlive;
}

TerminalRuns::~TerminalRuns() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void TerminalRuns::setSink(Sink sink) {
  std::lock_guard l(m_);
  sink_ = std::move(sink);
}

base::Result<fs::path> TerminalRuns::prepare(const fs::path& temp_dir) {
  auto dir = base::createUniqueDir(temp_dir, kTerminalRunPrefix, 0700);
  if (!dir) return dir;
  // A folder without its record would outlive a killed app for good.
  if (!write_run_owner(*dir, this_process_as_owner())) {
    remove_run_dir(*dir);
    return base::Error::New("cannot write the terminal run's owner record");
  }
  return dir;
}

void TerminalRuns::discard(const fs::path& dir) { remove_run_dir(dir); }

void TerminalRuns::watch(const fs::path& dir, TerminalRunSubject subject) {
  std::unique_lock l(m_);
  if (!stopping_ && !thread_.joinable()) {
    try {
      thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
      // Without a watcher the run goes unreported, as it did before.
    }
  }
  if (stopping_ || !thread_.joinable()) {
    l.unlock();
    remove_run_dir(dir);
    return;
  }
  runs_.push_back({dir, std::move(subject), std::chrono::steady_clock::now(), std::nullopt});
  cv_.notify_all();
}

void TerminalRuns::stop() {
  std::vector<Watched> left;
  {
    std::lock_guard l(m_);
    stopping_ = true;
    left.swap(runs_);
    sink_ = nullptr;
  }
  cv_.notify_all();
  for (const auto& run : left) remove_run_dir(run.dir);
}

std::optional<TerminalRunEnd> TerminalRuns::look(Watched& run, std::chrono::steady_clock::time_point now,
                                                 bool* give_up) const {
  *give_up = false;
  if (auto status = read_number_file(run.dir / kRunStatusFile)) return TerminalRunEnd{run.subject, status};
  if (!run.pid) run.pid = read_number_file(run.dir / kRunPidFile);
  if (!run.pid) {
    *give_up = now - run.since > options_.start_limit;
    return std::nullopt;
  }
  if (options_.alive(*run.pid)) return std::nullopt;
  // The status is written before the wrapper ends: one written between the
  // two looks is still found.
  if (auto status = read_number_file(run.dir / kRunStatusFile)) return TerminalRunEnd{run.subject, status};
  return TerminalRunEnd{run.subject, std::nullopt};
}

void TerminalRuns::loop() {
  std::unique_lock l(m_);
  while (!stopping_) {
    if (runs_.empty()) {
      cv_.wait(l, [&] { return stopping_ || !runs_.empty(); });
      continue;
    }
    // The files are read with the list unlocked: a launch adding a run never
    // waits on the disk.
    std::vector<Watched> batch = runs_;
    l.unlock();
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<fs::path, std::optional<TerminalRunEnd>>> finished;
    for (auto& run : batch) {
      bool give_up = false;
      auto end = look(run, now, &give_up);
      if (end || give_up) finished.emplace_back(run.dir, std::move(end));
    }
    l.lock();
    for (const auto& run : batch) {
      for (auto& kept : runs_)
        if (kept.dir == run.dir) kept.pid = run.pid;
    }
    for (const auto& done : finished) std::erase_if(runs_, [&](const Watched& w) { return w.dir == done.first; });
    // Reported with the list unlocked too, after their folders are gone.
    const Sink sink = sink_;
    l.unlock();
    for (const auto& [dir, end] : finished) {
      remove_run_dir(dir);
      if (end && sink) sink(*end);
    }
    l.lock();
    if (stopping_) break;
    cv_.wait_for(l, options_.period, [&] { return stopping_; });
  }
}

void cleanup_abandoned_terminal_runs(const fs::path& parent) { remove_abandoned_runs(kTerminalRunPrefix, parent); }

}  // namespace tollvane::desktop::launch
