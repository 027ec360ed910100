/*
 * Builds a closed environment in a temporary folder and starts programs in it, either to the end
 * with their output captured or left running behind a StartedProgram. The runs share one
 * environment, env_, which setEnv() and unsetEnv() change for later starts. Its HOME value is
 * unique to the runner and doubles as the mark by which processes() finds whatever was started
 * with it. A StartedProgram kills its own process group; the runner's destructor then sweeps up
 * what left that group but kept the mark.
 */
#include "tests/support/program_runner.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "base/fs.h"

namespace tollvane::testsupport {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------- a started program --

StartedProgram::~StartedProgram() {
  if (child_.pid() <= 0) return;
  (void)child_.signal(SIGKILL, true);  // the group: descendants that outlived it too
  (void)child_.wait();
}

// The deadline covers the whole call, not each chunk. Text already in `got` from an earlier call
// counts, so the call may return true without reading. The search sees only what was kept: text
// that arrives beyond the cap is not found.
bool StartedProgram::read(int fd, std::string& got, std::string_view text) {
  if (fd < 0) return false;
  const auto until = Clock::now() + deadline_;
  while (text.empty() || got.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the time left decides.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The end of the stream is success only for a caller that asked to read to the end.
    if (n <= 0) return text.empty();
    // Reading goes on past the cap so that the program does not block on a full pipe. With a cap
    // of 10, 8 bytes kept and 5 read, room is 2 and the other 3 are dropped.
    const std::size_t room = got.size() < cap_ ? cap_ - got.size() : 0;
    got.append(buf, std::min(room, static_cast<std::size_t>(n)));
  }
  return true;
}

std::optional<platform::ExitStatus> StartedProgram::wait() {
  const auto until = Clock::now() + deadline_;
  for (;;) {
    auto st = child_.tryWait();
    if (!st.ok()) return std::nullopt;
    // The outer result says whether asking worked, the inner one whether the program has ended.
    if (st->has_value()) return **st;
    // Checked after tryWait(), so a program that ended just at the deadline still gives its
    // status.
    if (Clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  (void)child_.signal(SIGKILL, true);
  (void)child_.wait();
  return std::nullopt;
}

// ------------------------------------------------------------- the runner --

ProgramRunner::ProgramRunner(std::string program) : ProgramRunner(std::move(program), Options{}) {}

ProgramRunner::ProgramRunner(std::string program, Options options)
    : program_(std::move(program)), options_(std::move(options)) {
  fs::create_directories(home());
  fs::create_directories(bin());
  env_ = {{"PATH", bin().string() + ":/usr/bin:/bin"},     {"HOME", home().string()},
          {"XDG_CONFIG_HOME", (root() / "xdg").string()},  {"XDG_DATA_HOME", (root() / "data").string()},
          {"XDG_CACHE_HOME", (root() / "cache").string()}, {"TOLLVANE_NO_UPDATE_CHECK", "1"}};
}

ProgramRunner::~ProgramRunner() {
  // Runs before any member is destroyed, so the processes end while their folder and the fake
  // service still exist.
  endProcesses();
  processEnv_.reset();
}

fs::path ProgramRunner::configDir() const {
  auto xdg = platform::getEnv(env_, "XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset, and the path is then home/.config/tollvane. It is
  // worked out from env_ on each call, so a change to the variable moves later writeConfig() calls
  // too.
  return (xdg && !xdg->empty() ? fs::path(*xdg) : home() / ".config") / "tollvane";
}

FakeService& ProgramRunner::service() {
  if (!service_) service_ = std::make_unique<FakeService>(options_.service);
  return *service_;
}

ProgramRunner& ProgramRunner::setEnv(const std::string& name, const std::string& value) {
  platform::setEnv(env_, name, value);
  return *this;
}

ProgramRunner& ProgramRunner::unsetEnv(const std::string& name) {
  platform::unsetEnv(env_, name);
  return *this;
}

void ProgramRunner::writeConfig(const std::string& name, const std::string& text) const {
  auto err = base::writeFileAtomic(configDir() / name, text);
  EXPECT_FALSE(err) << err.message();
}

void ProgramRunner::tool(const std::string& name, const std::string& body) const {
  // The shell finds a tool on PATH only when it is executable, hence the mode.
  auto err = base::writeFileAtomic(bin() / name, "#!/bin/sh\n" + body + "\n", base::WriteOptions{.mode = 0700});
  EXPECT_FALSE(err) << err.message();
}

platform::SpawnOptions ProgramRunner::options(std::vector<std::string> args) const {
  platform::SpawnOptions opt;
  opt.argv = {program_};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.env = env_;
  opt.in = platform::Stdio::Null;
  return opt;
}

platform::Captured ProgramRunner::run(std::vector<std::string> args, std::string_view input) const {
  return runWith(options(std::move(args)), input);
}

platform::Captured ProgramRunner::runWith(platform::SpawnOptions opt, std::string_view input) const {
  // Without input, the standard input that the caller chose in `opt` stays.
  if (!input.empty()) opt.in = platform::Stdio::Pipe;
  auto r = platform::run(opt, options_.deadline, input, options_.cap);
  EXPECT_TRUE(r.ok()) << r.error().message();
  // EXPECT_TRUE does not end the test, so the caller gets a status of -1, which no program can
  // exit with.
  if (!r.ok()) return platform::Captured{.status = {.code = -1}};
  EXPECT_FALSE(r->timedOut) << opt.argv.front() << " still ran at the deadline";
  return *r;
}

StartedProgram ProgramRunner::start(platform::SpawnOptions opt) {
  // A group of its own lets wait() and the destructor kill the descendants without touching the
  // test's own group.
  if (!opt.detach) opt.newProcessGroup = true;
  auto child = platform::spawn(opt);
  EXPECT_TRUE(child.ok()) << child.error().message();
  return StartedProgram(child.ok() ? std::move(*child) : platform::Child(), options_.deadline, options_.cap);
}

std::string shellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// "env -i" clears what the pane's shell would pass on. Values and the program's path are quoted
// here; `args` goes in as it is, so the caller quotes it, with shellQuote() where needed.
std::string ProgramRunner::commandLine(const std::string& args) const {
  std::string cmd = "env -i";
  for (const auto& [name, value] : env_) cmd += " " + name + "=" + shellQuote(value);
  cmd += " " + shellQuote(program_);
  if (!args.empty()) cmd += " " + args;
  return cmd;
}

// Copies the values as they are now: a later setEnv() does not reach this process. PATH is not
// among them, so the fake tools in bin() do not shadow real ones for code that runs in-process.
void ProgramRunner::useInThisProcess() {
  processEnv_.emplace();
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TOLLVANE_NO_UPDATE_CHECK"})
    processEnv_->set(name, platform::getEnv(env_, name));
}

std::vector<int> ProgramRunner::processes() const {
  const std::string mark = "HOME=" + home().string();
  const int self = platform::currentPid();
  std::vector<int> found;
  for (const auto& p : platform::listProcesses()) {
    // Skipped so that endProcesses() cannot kill the test itself.
    if (p.pid == self) continue;
    auto environ = base::readFile("/proc/" + std::to_string(p.pid) + "/environ", 1 << 20);
    // The process has ended since the listing, or its environment may not be read.
    if (!environ) continue;
    std::string_view rest(*environ);
    while (!rest.empty()) {
      const auto end = rest.find('\0');
      // Entries are separated by NUL bytes and compared whole, so a HOME of /tmp/a/home does not
      // match /tmp/a/home2.
      if (rest.substr(0, end) == mark) {
        found.push_back(p.pid);
        break;
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return found;
}

void ProgramRunner::endProcesses() const {
  // A process that forks while it is being ended is found on the next pass.
  for (int pass = 0; pass < 5; ++pass) {
    const std::vector<int> found = processes();
    if (found.empty()) return;
    for (int pid : found) ::kill(pid, SIGKILL);
    // Gives the killed processes time to go before the next listing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tollvane::testsupport
