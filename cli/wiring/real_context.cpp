#include "cli/wiring/real_context.h"

#include <ostream>

#include "base/context.h"
#include "base/http.h"
#include "base/platform/console.h"
#include "base/platform/process.h"
#include "base/platform/system.h"
#include "base/strings.h"
#include "cli/app/presentation.h"
#include "cli/cmd/version/install_method.h"
#include "cli/cmd/version/release_feed.h"
#include "cli/cmd/version/signed_release.h"
#include "cli/internal/cliprompt/grouped_picker.h"
#include "cli/internal/cliprompt/hidden.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/cliprompt/picker.h"
#include "cli/internal/cliprompt/prompt.h"
#include "cli/internal/style/style.h"
#include "cli/internal/tools/exec.h"
#include "cli/internal/tools/install.h"
#include "sdk/api/benchmark.h"
#include "sdk/api/client.h"
#include "sdk/config/config.h"

namespace tollvane::app {

std::optional<std::string> ProcessEnvironment::get(const std::string& name) const { return platform::getenv(name); }
platform::Env ProcessEnvironment::all() const { return platform::currentEnv(); }
void ProcessEnvironment::set(const std::string& name, const std::string& value) { platform::setenv(name, value); }
void ProcessEnvironment::unset(const std::string& name) { platform::unsetenv(name); }

base::Error SystemClock::sleep(const base::Context& until, std::chrono::steady_clock::duration d) const {
  return until.sleepFor(d);
}

api::ClientOptions ServiceClients::options() const { return context ? clientOptions(*context) : api::ClientOptions{}; }

api::Client ServiceClients::forCredentials(const config::Store& store, const config::Credentials& creds) const {
  return api::Client::New(store.ResolveAPIBaseForBase(creds.APIBase), creds.AccessToken, options())
      .WithUserID(creds.UserID);
}

api::Client ServiceClients::forBase(const std::string& base, const std::string& token) const {
  return api::Client::New(base, token, options());
}

cliprompt::PromptIO ConsolePrompter::io() const {
  cliprompt::PromptIO io;
  io.inFd = ctx_.stdinFd;
  io.outFd = ctx_.stdoutConsole ? 1 : -1;
  std::ostream& out = ctx_.out;
  io.write = [&out](std::string_view s) {
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
    out.flush();
  };
  io.interactive = ctx_.interactive();
  return io;
}

std::unique_ptr<base::http::Client> ServiceClients::plain(const base::http::ClientOptions& options) const {
  return std::make_unique<base::http::Client>(options);
}

base::Result<int> ConsolePrompter::pick(const std::string& title, const std::vector<std::string>& rows,
                                        int preselected) {
  return cliprompt::PickWithSelected(io(), title, rows, preselected);
}

base::Result<int> ConsolePrompter::pickWithDisabled(const std::string& title, const std::vector<std::string>& names,
                                                    const std::vector<bool>& disabled, int preselected) {
  return cliprompt::PickWithDisabled(io(), title, names, disabled, preselected);
}

base::Result<int> ConsolePrompter::pickGrouped(const std::string& title,
                                               const std::vector<cliprompt::MenuGroup>& groups, int initial,
                                               const std::string& hint) {
  return cliprompt::PickGrouped(io(), title, groups, initial, hint);
}

base::Result<bool> ConsolePrompter::yesNo(const std::string& question, bool def) {
  const cliprompt::PromptIO prompt = io();
  cliprompt::FdLineReader in(prompt.inFd);
  return cliprompt::YesNo(prompt, in, question, def);
}

base::Result<std::vector<std::string>> ConsolePrompter::pickMany(const std::string& title,
                                                                 const std::vector<std::string>& labels,
                                                                 const std::vector<std::string>& values,
                                                                 const std::vector<std::string>& initial) {
  return cliprompt::PickMany(io(), title, labels, values, initial);
}

base::Result<std::string> ConsolePrompter::line(const std::string& title, const std::string& def) {
  const cliprompt::PromptIO prompt = io();
  cliprompt::FdLineReader in(prompt.inFd);
  return cliprompt::Line(prompt, in, title, def);
}

base::Result<std::string> ConsolePrompter::lineOptional(const std::string& title) {
  const cliprompt::PromptIO prompt = io();
  cliprompt::FdLineReader in(prompt.inFd);
  return cliprompt::LineOptional(prompt, in, title);
}

base::Result<std::string> ConsolePrompter::choice(const std::string& title, const std::vector<std::string>& options) {
  const cliprompt::PromptIO prompt = io();
  cliprompt::FdLineReader in(prompt.inFd);
  return cliprompt::Choice(prompt, in, title, options);
}

base::Result<std::string> ConsolePrompter::optional(const std::string& title) {
  const cliprompt::PromptIO prompt = io();
  cliprompt::FdLineReader in(prompt.inFd);
  return cliprompt::Optional(prompt, in, title);
}

base::Result<std::string> ConsolePrompter::secret(const std::string& prompt) {
  const cliprompt::PromptIO io = this->io();
  io.print(prompt + " ");
  auto answer = cliprompt::readHiddenLine(io.inFd);
  io.print("\n");
  return answer;
}

base::Error SystemOpener::open(const std::string& url) { return cliprompt::OpenBrowser(url); }

base::Error SystemClipboard::copy(const std::string& text) { return platform::copyToClipboard(text); }

namespace {

// The child's environment with the chosen language in it.
platform::SpawnOptions withLanguage(platform::SpawnOptions opt, const std::string* language) {
  if (language == nullptr || language->empty()) return opt;
  if (!opt.env) opt.env = platform::currentEnv();
  platform::setEnv(*opt.env, std::string(kLanguageVariable), *language);
  return opt;
}

}  // namespace

base::Result<platform::Captured> SystemProcesses::run(platform::SpawnOptions opt,
                                                      std::optional<std::chrono::milliseconds> timeout,
                                                      std::string_view input, std::size_t cap) {
  return platform::run(withLanguage(std::move(opt), language), timeout, input, cap);
}

base::Result<platform::Child> SystemProcesses::spawn(const platform::SpawnOptions& opt) {
  return platform::spawn(withLanguage(opt, language));
}

base::Error ToolLauncher::runTool(ToolRun run) {
  return tools::ExecWithOptions(ctx_->config, *run.tool, run.overlay, run.removals, run.args, std::move(run.cleanup),
                                run.started, ctx_->stop);
}

base::Error ToolLauncher::install(const tools::Tool& tool, const tools::LaunchEnv& env) {
  return tools::RunInstall(tool, env);
}

CommandHooks realCommandHooks() {
  return {.update = {.resolve = version::Resolve,
                     .executable = cmd::runningExecutable,
                     .signingKey = [] { return std::string(cmd::updateSigningKey()); }},
          .updateCheck = {.fetch = cmd::fetchLatestTag},
          .benchmarkImport = api::ImportBenchmarkRun,
          .launch = tools::realLaunchProbes()};
}

RealContext::RealContext(std::istream& in, std::ostream& out, std::ostream& err)
    : ctx_{.in = in,
           .out = out,
           .err = err,
           .stdinConsole = platform::isTerminal(0),
           .stdoutConsole = platform::isTerminal(1),
           .stdinFd = 0,
           .env = env_,
           .clock = clock_,
           .clients = clients_,
           .prompter = prompter_,
           .opener = opener_,
           .clipboard = clipboard_,
           .processes = processes_,
           .launcher = launcher_,
           .config = config::Store(config::ConfigDir()),
           .hooks = realCommandHooks(),
           .color = style::ColorWanted(platform::isTerminal(1),
                                       [this](const std::string& name) { return env_.get(name); })} {
  processes_.language = &ctx_.language;
  launcher_ = ToolLauncher(&ctx_);
}

}  // namespace tollvane::app
