// The real dependencies of a command: this process's environment, the system
// clock, service clients, the console prompts, the system's URL handler and
// clipboard tool, children started through the platform, and tools run as
// the client's foreground child. The entry builds one RealContext around the
// standard streams.
#pragma once

#include <iosfwd>

#include "cli/app/context.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "sdk/api/client.h"

namespace tollvane::app {

class ProcessEnvironment : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override;
  void set(const std::string& name, const std::string& value) override;
  void unset(const std::string& name) override;
  platform::Env all() const override;
};

class SystemClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  base::Error sleep(const base::Context& until, std::chrono::steady_clock::duration d) const override;
};

class ServiceClients : public ClientFactory {
 public:
  // The clients carry the options of `context` (its language, its TLS key
  // report switch); without one, the defaults.
  explicit ServiceClients(const Context* context = nullptr) : context(context) {}
  const Context* context;

  api::Client forCredentials(const config::Store& store, const config::Credentials& creds) const override;
  api::Client forBase(const std::string& base, const std::string& token) const override;
  std::unique_ptr<base::http::Client> plain(const base::http::ClientOptions& options) const override;

 private:
  api::ClientOptions options() const;
};

// The console prompts on the context's standard input and output, full
// screen when both are consoles.
class ConsolePrompter : public Prompter {
 public:
  explicit ConsolePrompter(const Context& ctx) : ctx_(ctx) {}
  base::Result<int> pick(const std::string& title, const std::vector<std::string>& rows, int preselected) override;
  base::Result<int> pickWithDisabled(const std::string& title, const std::vector<std::string>& names,
                                     const std::vector<bool>& disabled, int preselected) override;
  base::Result<int> pickGrouped(const std::string& title, const std::vector<cliprompt::MenuGroup>& groups, int initial,
                                const std::string& hint) override;
  base::Result<bool> yesNo(const std::string& question, bool def) override;
  base::Result<std::vector<std::string>> pickMany(const std::string& title, const std::vector<std::string>& labels,
                                                  const std::vector<std::string>& values,
                                                  const std::vector<std::string>& initial) override;
  base::Result<std::string> line(const std::string& title, const std::string& def) override;
  base::Result<std::string> lineOptional(const std::string& title) override;
  base::Result<std::string> secret(const std::string& prompt) override;
  base::Result<std::string> choice(const std::string& title, const std::vector<std::string>& options) override;
  base::Result<std::string> optional(const std::string& title) override;

  // Where the questions are read and written: the context's input descriptor
  // and output stream, flushed after every write.
  cliprompt::PromptIO io() const;

 private:
  const Context& ctx_;
};

// Refuses anything but an http(s) link, then hands it to the system.
class SystemOpener : public URLOpener {
 public:
  base::Error open(const std::string& url) override;
};

class SystemClipboard : public Clipboard {
 public:
  base::Error copy(const std::string& text) override;
};

class SystemProcesses : public ProcessRunner {
 public:
  // Every child gets `*language` (the context's, when not empty) as TOLLVANE_LANG.
  explicit SystemProcesses(const std::string* language = nullptr) : language(language) {}
  const std::string* language;

  base::Result<platform::Captured> run(platform::SpawnOptions opt, std::optional<std::chrono::milliseconds> timeout,
                                       std::string_view input, std::size_t cap) override;
  base::Result<platform::Child> spawn(const platform::SpawnOptions& opt) override;
};

class ToolLauncher : public ProcessLauncher {
 public:
  // The tool's use log is kept in the folder of `ctx->config`; a run stopped
  // (`ctx->stop`) before the tool starts launches nothing.
  explicit ToolLauncher(const Context* ctx) : ctx_(ctx) {}
  base::Error runTool(ToolRun run) override;
  base::Error install(const tools::Tool& tool, const tools::LaunchEnv& env) override;

 private:
  const Context* ctx_;
};

// The real command hooks (the build's version and signing key, the release
// lookup, the benchmark import, the launch probes).
CommandHooks realCommandHooks();

// The real dependencies around the given streams; the console flags and the
// descriptor of standard input are asked of the system.
class RealContext {
 public:
  RealContext(std::istream& in, std::ostream& out, std::ostream& err);
  Context& context() { return ctx_; }

 private:
  ProcessEnvironment env_;
  SystemClock clock_;
  ServiceClients clients_{&ctx_};  // ctx_ is built later; only its address is kept
  SystemOpener opener_;
  SystemClipboard clipboard_;
  // These two point into ctx_, so they are pointed there once it is built.
  SystemProcesses processes_;
  ToolLauncher launcher_{nullptr};
  Context ctx_;
  ConsolePrompter prompter_{ctx_};  // after ctx_: it asks on the context's streams
};

}  // namespace tollvane::app
