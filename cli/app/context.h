// What a command touches besides its words: the standard streams with their
// console flags, the environment, the configuration folder, the clock, the
// service clients, the prompter, the URL opener, the clipboard, the process
// runner and the tool launcher. Production wires the real ones once (RealContext); tests
// run any command in-process with doubles and read what it printed, asked,
// opened, started and launched.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/platform/process.h"
#include "base/result.h"
#include "cli/app/command_hooks.h"
#include "sdk/config/config.h"

namespace tollvane::api {
class Client;
}
namespace tollvane::base::http {
class Client;
struct ClientOptions;
}  // namespace tollvane::base::http
namespace tollvane::cliprompt {
struct MenuGroup;
}
namespace tollvane::tools {
struct Tool;
class LaunchEnv;
}  // namespace tollvane::tools

namespace tollvane::app {

using Words = std::vector<std::string>;

// The process environment (names compared exactly).
class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(const std::string& name) const = 0;
  virtual void set(const std::string& name, const std::string& value) = 0;
  virtual void unset(const std::string& name) = 0;
  // Every variable: what a child started in the command's environment gets.
  virtual platform::Env all() const = 0;
  // The value trimmed of ASCII white space, "" when unset.
  std::string trimmed(const std::string& name) const;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  // Waits `d` or until `until` ends; the context's error when it ended first.
  virtual base::Error sleep(const base::Context& until, std::chrono::steady_clock::duration d) const = 0;
};

// Builds the service clients a command talks through.
class ClientFactory {
 public:
  virtual ~ClientFactory() = default;
  // The account client of the stored session, on the base the store's
  // settings give for its api_base.
  virtual api::Client forCredentials(const config::Store& store, const config::Credentials& creds) const = 0;
  // A client on `base` with `token` as its bearer (empty: none).
  virtual api::Client forBase(const std::string& base, const std::string& token) const = 0;
  // A plain client for addresses outside the service (the user's picture).
  virtual std::unique_ptr<base::http::Client> plain(const base::http::ClientOptions& options) const = 0;
};

// The questions a command asks. On a console each is one full-screen field;
// otherwise a numbered list or a question line read from standard input.
class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual base::Result<int> pick(const std::string& title, const std::vector<std::string>& rows, int preselected) = 0;
  // Rows marked disabled are shown as unavailable and cannot be chosen.
  virtual base::Result<int> pickWithDisabled(const std::string& title, const std::vector<std::string>& names,
                                             const std::vector<bool>& disabled, int preselected) = 0;
  // The launcher's grouped menu: an index over all rows in group order;
  // `hint` is the navigation line under it.
  virtual base::Result<int> pickGrouped(const std::string& title, const std::vector<cliprompt::MenuGroup>& groups,
                                        int initial, const std::string& hint) = 0;
  virtual base::Result<bool> yesNo(const std::string& question, bool def) = 0;
  // Several choices: the values of the rows left checked, in row order.
  virtual base::Result<std::vector<std::string>> pickMany(const std::string& title,
                                                          const std::vector<std::string>& labels,
                                                          const std::vector<std::string>& values,
                                                          const std::vector<std::string>& initial) {
    (void)title, (void)labels, (void)values, (void)initial;
    return base::Error::New("prompt: multiple choice is not available here");
  }
  // A typed answer; a blank one takes `def`, and without a default asks again.
  virtual base::Result<std::string> line(const std::string& title, const std::string& def);
  // A typed answer that may be blank (trimmed); the end of input gives "".
  virtual base::Result<std::string> lineOptional(const std::string& title);
  // An answer typed without echo (a password): "<prompt> ", the hidden line,
  // then a line break. Neither has a face of its own by default.
  virtual base::Result<std::string> secret(const std::string& prompt);
  // One of the options: on a console a list with the first one preselected;
  // otherwise typed by its text (any letter case) or number, asked again
  // until one matches.
  virtual base::Result<std::string> choice(const std::string& title, const std::vector<std::string>& options);
  // A typed answer that may be blank (trimmed), asked as "<title>: ".
  virtual base::Result<std::string> optional(const std::string& title);
};

class URLOpener {
 public:
  virtual ~URLOpener() = default;
  // Opens an http(s) link with the system's handler without waiting.
  virtual base::Error open(const std::string& url) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual base::Error copy(const std::string& text) = 0;
};

// Starts the other programs a command runs: the one way a command reaches
// the platform's process functions, so tests see and script every child.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // A child run to its end with its output captured (platform::run).
  virtual base::Result<platform::Captured> run(platform::SpawnOptions opt,
                                               std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                               std::string_view input = {},
                                               std::size_t cap = platform::kRunOutputCap) = 0;
  // A child started without waiting for it (platform::spawn).
  virtual base::Result<platform::Child> spawn(const platform::SpawnOptions& opt) = 0;
};

// One tool run: the environment overlay and removals over the inherited
// environment, the words after the program name and the launch's clean-up.
struct ToolRun {
  const tools::Tool* tool = nullptr;
  std::map<std::string, std::string> overlay;
  std::vector<std::string> removals;
  std::vector<std::string> args;
  std::function<void()> cleanup;
  // Given the tool's process id once it runs (may be empty).
  std::function<void(int pid)> started = {};
};

// Starts the programs a command runs in the foreground.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Runs the tool and ends the client with its exit status; returns only
  // when it could not be found or started (the clean-up has run then).
  virtual base::Error runTool(ToolRun run) = 0;
  // Runs the tool's installer on the user's terminal and checks that the
  // tool can be found afterwards, both with the launch's search variables.
  virtual base::Error install(const tools::Tool& tool, const tools::LaunchEnv& env) = 0;
};

struct Context {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool stdinConsole = false;
  bool stdoutConsole = false;
  int stdinFd = -1;  // the descriptor behind `in` for key-by-key reads; -1: none
  Environment& env;
  Clock& clock;
  ClientFactory& clients;
  Prompter& prompter;
  URLOpener& opener;
  Clipboard& clipboard;
  ProcessRunner& processes;
  ProcessLauncher& launcher;
  // The configuration folder and its files (session, settings, logs).
  config::Store config;
  // The command words that chose the running command ("account info").
  std::string commandPath = {};

  // What single commands reach besides the services above (the update's
  // version, executable and key, the release lookup, the benchmark import).
  CommandHooks hooks = {};

  // The interface language the entry chose (a catalogue code), which the
  // command's requests and children are given too; empty: none chosen, the
  // process default shows and nothing is passed on.
  std::string language = {};
  // Whether the command's output is styled; unset: the process default.
  std::optional<bool> color = {};

  // Ends the run early: the stop signals in the real entry, a parent's stop
  // or a test's. Every call a command makes waits under call(), so that a
  // stop ends it promptly with the cancelled error.
  std::stop_token stop = {};

  // The configuration folder, or why it cannot be found.
  base::Result<std::filesystem::path> configDir() const { return config.Dir(); }

  // The context of the command's calls: no deadline of its own (the client's
  // time-outs apply), cancelled when the run is stopped.
  base::Context call() const { return base::Context().withStop(stop); }

  // Both standard input and standard output are consoles.
  bool interactive() const { return stdinConsole && stdoutConsole; }
};

// Extends the command path for the life of a sub-command's run.
class SubcommandScope {
 public:
  SubcommandScope(Context& ctx, const std::string& word) : ctx_(ctx), saved_(ctx.commandPath) {
    ctx.commandPath = saved_.empty() ? word : saved_ + " " + word;
  }
  ~SubcommandScope() { ctx_.commandPath = saved_; }
  SubcommandScope(const SubcommandScope&) = delete;
  SubcommandScope& operator=(const SubcommandScope&) = delete;

 private:
  Context& ctx_;
  std::string saved_;
};

// "help", "--help" or "-h": the words that ask for a usage text.
inline bool isHelpWord(const std::string& w) { return w == "help" || w == "--help" || w == "-h"; }

// A command's run function: the words after its command word; no error on success.
using RunFunc = std::function<base::Error(Context&, const Words&)>;

}  // namespace tollvane::app
