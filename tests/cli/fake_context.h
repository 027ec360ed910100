// The test doubles of a command's context: string streams, an environment
// map, a clock that never waits, scripted answers for the prompter, and an
// opener, clipboard, process runner and launcher that record what they were
// given. Service
// clients are real ones (tests point them at the fake service on 127.0.0.1)
// that record the plain clients made.
#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/http.h"
#include "base/platform/process.h"
#include "cli/app/context.h"
#include "cli/internal/cliprompt/grouped_picker.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/tools/install.h"
#include "cli/internal/tools/tool.h"
#include "cli/wiring/real_context.h"
#include "sdk/api/client.h"
#include "sdk/config/config.h"
#include "tests/support/temp_dir.h"

namespace tollvane::testing_env {

class FakeEnvironment : public app::Environment {
 public:
  std::map<std::string, std::string> vars;
  std::optional<std::string> get(const std::string& name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  void set(const std::string& name, const std::string& value) override { vars[name] = value; }
  void unset(const std::string& name) override { vars.erase(name); }
  platform::Env all() const override { return {vars.begin(), vars.end()}; }
  // Sets the variable, or with nullopt removes it.
  FakeEnvironment& put(const std::string& name, std::optional<std::string> value) {
    testsupport::putVar(vars, name, std::move(value));
    return *this;
  }
};

// Where the fake clock stands at first: 2025-12-14 08:13:20 UTC.
inline constexpr std::int64_t kNow = 1765700000;

class FakeClock : public app::Clock {
 public:
  std::chrono::system_clock::time_point at = std::chrono::system_clock::from_time_t(kNow);
  int sleeps = 0;
  // Runs at each wait; its error (ErrCanceled …) ends the wait.
  std::function<base::Error(const base::Context&)> onSleep;

  std::chrono::system_clock::time_point now() const override { return at; }
  base::Error sleep(const base::Context& until, std::chrono::steady_clock::duration) const override {
    ++const_cast<FakeClock*>(this)->sleeps;
    if (onSleep) {
      if (base::Error e = onSleep(until)) return e;
    }
    return until.err();
  }
};

// Scripted answers taken in order; assigning a new list starts over.
template <class T>
class Answers {
 public:
  Answers& operator=(std::initializer_list<T> items) {
    items_.assign(items);
    next_ = 0;
    return *this;
  }
  Answers& assign(std::vector<T> items) {
    items_ = std::move(items);
    next_ = 0;
    return *this;
  }
  bool empty() const { return next_ >= items_.size(); }
  T take() { return items_[next_++]; }

 private:
  std::vector<T> items_;
  std::size_t next_ = 0;
};

// Answers each question with the next scripted answer of its kind; with
// none left a picker is cancelled and a yes/no question gets its default.
// Every question is recorded as "<title>" followed by " | <row>" per row.
class FakePrompter : public app::Prompter {
 public:
  Answers<base::Result<int>> picks;    // single choices
  Answers<base::Result<int>> grouped;  // grouped menus
  Answers<base::Result<bool>> answers;
  std::vector<std::string> asked;
  std::vector<int> preselected;

  base::Result<int> pick(const std::string& title, const std::vector<std::string>& rows, int pre) override {
    record(title, rows, pre);
    return nextPick();
  }
  base::Result<int> pickWithDisabled(const std::string& title, const std::vector<std::string>& names,
                                     const std::vector<bool>& disabled, int pre) override {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < names.size(); ++i) rows.push_back(names[i] + (disabled[i] ? " (unavailable)" : ""));
    record(title, rows, pre);
    base::Result<int> r = nextPick();
    if (r.ok() && disabled.at(static_cast<std::size_t>(*r)))
      return cliprompt::unavailablePickerError("unavailable row chosen");
    return r;
  }
  base::Result<int> pickGrouped(const std::string& title, const std::vector<cliprompt::MenuGroup>& groups, int initial,
                                const std::string& hint) override {
    hints.push_back(hint);
    std::vector<std::string> rows;
    for (const auto& g : groups) {
      rows.push_back("[" + g.Title + "]");
      rows.insert(rows.end(), g.Labels.begin(), g.Labels.end());
    }
    menus.push_back(groups);
    record(title, rows, initial);
    if (grouped.empty()) return base::Error(cliprompt::ErrPickCancelled);
    return grouped.take();
  }
  base::Result<bool> yesNo(const std::string& question, bool def) override {
    record(question + (def ? " [Y/n]" : " [y/N]"), {}, 0);
    if (answers.empty()) return def;
    return answers.take();
  }
  // Typed answers (scripted in `lines`, hidden ones in `secrets`); with none
  // left the prompt is cancelled.
  Answers<base::Result<std::string>> lines;
  Answers<base::Result<std::string>> secrets;
  base::Result<std::string> line(const std::string& title, const std::string& def) override {
    record(title + (def.empty() ? "" : " [" + def + "]"), {}, 0);
    if (lines.empty()) return base::Error(cliprompt::ErrPickCancelled);
    return lines.take();
  }
  // An optional answer takes the next scripted typed answer too.
  base::Result<std::string> lineOptional(const std::string& title) override {
    record(title + " (optional)", {}, 0);
    if (lines.empty()) return base::Error(cliprompt::ErrPickCancelled);
    return lines.take();
  }
  // A choice is recorded with its options and takes the next typed answer.
  base::Result<std::string> choice(const std::string& title, const std::vector<std::string>& options) override {
    record(title, options, 0);
    if (lines.empty()) return base::Error(cliprompt::ErrPickCancelled);
    return lines.take();
  }
  base::Result<std::string> optional(const std::string& title) override { return lineOptional(title); }
  base::Result<std::string> secret(const std::string& prompt) override {
    record(prompt + " (hidden)", {}, 0);
    if (secrets.empty()) return base::Error(cliprompt::ErrPickCancelled);
    return secrets.take();
  }

  // Multiple choices: the values left checked; with none scripted the
  // initial values stay.
  Answers<base::Result<std::vector<std::string>>> many;
  base::Result<std::vector<std::string>> pickMany(const std::string& title, const std::vector<std::string>& labels,
                                                  const std::vector<std::string>&,
                                                  const std::vector<std::string>& initial) override {
    record(title, labels, 0);
    if (many.empty()) return initial;
    return many.take();
  }

  std::vector<std::vector<cliprompt::MenuGroup>> menus;  // every grouped menu shown
  std::vector<std::string> hints;                        // and its navigation line
  void forget() {
    asked.clear();
    hints.clear();
    preselected.clear();
    menus.clear();
  }

 private:
  void record(const std::string& title, const std::vector<std::string>& rows, int pre) {
    std::string line = title;
    for (const auto& r : rows) line += " | " + r;
    asked.push_back(line);
    preselected.push_back(pre);
  }
  base::Result<int> nextPick() {
    if (picks.empty()) return base::Error(cliprompt::ErrPickCancelled);
    return picks.take();
  }
};

// The real service clients, recording the options of every plain client.
class FakeClients : public app::ServiceClients {
 public:
  mutable std::vector<base::http::ClientOptions> plainClients;
  std::unique_ptr<base::http::Client> plain(const base::http::ClientOptions& options) const override {
    plainClients.push_back(options);
    return app::ServiceClients::plain(options);
  }
  // When set, clients asked for on any base talk to this one instead (the
  // bases asked for are kept): commands whose base is the official service's.
  std::string redirectBase;
  mutable std::vector<std::string> basesAsked;
  // When set, the service clients it makes give up on a request after this
  // long (a service that never answers, tested without the real limit).
  std::chrono::milliseconds requestTimeout{0};
  api::Client forBase(const std::string& base, const std::string& token) const override {
    basesAsked.push_back(base);
    return limited(app::ServiceClients::forBase(redirectBase.empty() ? base : redirectBase, token));
  }
  api::Client forCredentials(const config::Store& store, const config::Credentials& creds) const override {
    return limited(app::ServiceClients::forCredentials(store, creds));
  }

 private:
  api::Client limited(api::Client c) const {
    if (requestTimeout.count() > 0)
      c.WithHTTPClient(std::make_shared<base::http::Client>(base::http::ClientOptions{.timeout = requestTimeout}));
    return c;
  }
};

class FakeOpener : public app::URLOpener {
 public:
  std::vector<std::string> opened;
  base::Error result;
  // Runs with each address opened (a browser that visits it).
  std::function<void(const std::string&)> onOpen;
  base::Error open(const std::string& url) override {
    opened.push_back(url);
    if (onOpen) onOpen(url);
    return result;
  }
};

class FakeClipboard : public app::Clipboard {
 public:
  std::vector<std::string> copied;
  base::Error result;
  base::Error copy(const std::string& text) override {
    copied.push_back(text);
    return result;
  }
};

// Records every child a command runs or starts. Unscripted, the child is
// real (the fake programs of a FakeBin answer); `onRun` answers runs in the
// child's place, and `onSpawn` stands a child in that exits with the given
// code (or fails to start with the given error).
class RecordingProcesses : public app::SystemProcesses {
 public:
  struct Call {
    bool spawned = false;  // spawn, else run
    platform::SpawnOptions opt;
    std::optional<std::chrono::milliseconds> timeout;
    std::string input;
    // The words, space-separated ("docker compose version").
    std::string line() const {
      std::string s;
      for (const auto& w : opt.argv) s += (s.empty() ? "" : " ") + w;
      return s;
    }
  };
  std::vector<Call> calls;
  std::function<base::Result<platform::Captured>(const platform::SpawnOptions&)> onRun;
  std::function<base::Result<int>(const platform::SpawnOptions&)> onSpawn;

  // Every call's words, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.line());
    return out;
  }

  base::Result<platform::Captured> run(platform::SpawnOptions opt, std::optional<std::chrono::milliseconds> timeout,
                                       std::string_view input, std::size_t cap) override {
    calls.push_back({false, opt, timeout, std::string(input)});
    if (onRun) return onRun(opt);
    return app::SystemProcesses::run(std::move(opt), timeout, input, cap);
  }
  base::Result<platform::Child> spawn(const platform::SpawnOptions& opt) override {
    calls.push_back({true, opt, std::nullopt, ""});
    if (!onSpawn) return app::SystemProcesses::spawn(opt);
    base::Result<int> code = onSpawn(opt);
    if (!code.ok()) return code.error();
    return app::SystemProcesses::spawn({.argv = {"/bin/sh", "-c", "exit " + std::to_string(*code)},
                                        .in = platform::Stdio::Null,
                                        .out = platform::Stdio::Null,
                                        .err = platform::Stdio::Null});
  }
};

// Records the tool runs instead of starting anything (the clean-up runs, as
// after a real child's exit); installs run the real installer unless an
// outcome is scripted.
class FakeLauncher : public app::ProcessLauncher {
 public:
  struct Run {
    std::string tool;
    std::map<std::string, std::string> overlay;
    std::vector<std::string> args;
    std::vector<std::string> removals;
  };
  std::vector<Run> runs;
  // Runs in the tool's place, before the clean-up (what the launch's local
  // servers serve while the tool runs).
  std::function<void(const app::ToolRun&)> whileRunning;
  std::vector<std::string> installs;
  base::Error runResult;
  std::optional<base::Error> installResult;

  base::Error runTool(app::ToolRun run) override {
    runs.push_back({run.tool ? run.tool->Name : "", run.overlay, run.args, run.removals});
    if (whileRunning) whileRunning(run);
    if (run.cleanup) run.cleanup();
    return runResult;
  }
  base::Error install(const tools::Tool& tool, const tools::LaunchEnv& env) override {
    installs.push_back(tool.Name);
    if (installResult) return *installResult;
    return tools::RunInstall(tool, env);
  }
};

// One context over the doubles; console flags and input are the test's. Its
// HOME, XDG folders and configuration store are `home` (a fresh temporary
// home of its own when none is given): nothing of this process's environment.
class FakeContext {
 public:
  explicit FakeContext(const std::string& input = "", bool console = false) : FakeContext(nullptr, input, console) {}
  explicit FakeContext(const testsupport::TempHome& home, const std::string& input = "", bool console = false)
      : FakeContext(&home, input, console) {}

 private:
  FakeContext(const testsupport::TempHome* home, const std::string& input, bool console)
      : ownHome_(home ? nullptr : std::make_unique<testsupport::TempHome>()),
        home_(home ? *home : *ownHome_),
        in(input),
        ctx{.in = in,
            .out = out,
            .err = err,
            .stdinConsole = console,
            .stdoutConsole = console,
            .stdinFd = -1,
            .env = env,
            .clock = clock,
            .clients = clients,
            .prompter = prompter,
            .opener = opener,
            .clipboard = clipboard,
            .processes = processes,
            .launcher = launcher,
            .config = home_.store(),
            .hooks = app::realCommandHooks()} {
    env.vars = home_.vars();
    // No test asks the real release host; the update check's own tests turn it on.
    env.vars["TOLLVANE_NO_UPDATE_CHECK"] = "1";
    // The release lookup and the benchmark import go through the context's
    // clients to the test's own service. No run replaces the test program:
    // an update test names the executable it replaces.
    ctx.hooks.update.executable = [] { return std::string(); };
    clients.context = &ctx;
    processes.language = &ctx.language;
    ctx.stop = stopper_.get_token();
  }
  std::stop_source stopper_;
  std::unique_ptr<testsupport::TempHome> ownHome_;
  const testsupport::TempHome& home_;

 public:
  FakeContext(const FakeContext&) = delete;
  FakeContext& operator=(const FakeContext&) = delete;

  void setConsole(bool console) { ctx.stdinConsole = ctx.stdoutConsole = console; }
  // Stops the run, as Ctrl+C stops the real one: the command's calls end
  // with the cancelled error. Safe from any thread.
  void cancel() { stopper_.request_stop(); }
  // The context's home folder.
  const testsupport::TempHome& home() const { return home_; }
  // The configuration folder the command uses from now on.
  void setConfigDir(const std::filesystem::path& dir) { ctx.config = config::Store(dir); }
  // This process's whole environment, and the configuration folder it names,
  // in place of the home's: for the peers tests, whose real programs run in
  // this process's environment.
  FakeContext& inheritProcessEnvironment() {
    env.vars.clear();
    for (const auto& [name, value] : platform::currentEnv()) env.vars[name] = value;
    env.vars["TOLLVANE_NO_UPDATE_CHECK"] = "1";
    ctx.config = config::Store(config::ConfigDir());
    return *this;
  }

  std::istringstream in;
  std::ostringstream out, err;
  FakeEnvironment env;
  FakeClock clock;
  FakeClients clients;
  FakePrompter prompter;
  FakeOpener opener;
  FakeClipboard clipboard;
  RecordingProcesses processes;
  FakeLauncher launcher;
  app::Context ctx;
};

// SIGINT and SIGTERM are caught while the flow's watch is on; outside it a
// stray one must not end the test program.
struct IgnoreStopSignals {
  struct sigaction oldInt {
  }, oldTerm{};
  IgnoreStopSignals() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &oldInt);
    sigaction(SIGTERM, &ign, &oldTerm);
  }
  ~IgnoreStopSignals() {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
  }
};

}  // namespace tollvane::testing_env
