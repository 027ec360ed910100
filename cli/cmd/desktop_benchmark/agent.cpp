/*
 * Runs one benchmark task by turning a harness name, a model id and a task file into the argument
 * list of `use`. The words are parsed, the task file is checked and read, and the harness's own
 * arguments are added after "--". For claude, the installed program's help is first searched for
 * the two isolation options, so a version without them is refused before launch. The list then
 * goes to `use` with persistence off.
 */
#include "cli/cmd/desktop_benchmark/agent.h"

#include <filesystem>

#include "base/flags.h"
#include "base/fs.h"
#include "base/gofmt.h"
#include "base/platform/os.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/app/launch_env.h"
#include "cli/cmd/desktop_benchmark/harnesses.h"
#include "cli/cmd/use/use.h"
#include "cli/internal/tools/envmerge.h"
#include "cli/internal/tools/search.h"

namespace tollvane::cmd {

namespace fs = std::filesystem;

namespace {

// Bounds the file as stored, before trimming, and is larger than either platform's argument limit.
// A 200,000-byte file therefore passes here and is refused later, unless trimming shortens it
// enough.
constexpr std::uintmax_t kMaxTaskBytes = 262144;

// Builds the words the harness itself receives, with the whole task as a single argument. An id
// with no branch falls through to the hermes form at the end, so a harness added to
// kBenchmarkHarnesses needs its own branch here.
std::vector<std::string> harnessArgs(std::string_view id, const std::string& task, const std::string& file) {
  if (id == "claude")
    return {"--bare", "--no-session-persistence", "--add-dir",   ".",         "-p",
            task,     "--output-format",          "stream-json", "--verbose", "--dangerously-skip-permissions"};
  if (id == "codex") return {"exec", "--json", "--dangerously-bypass-approvals-and-sandbox", task};
  if (id == "opencode" || id == "kilo") return {"run", "--format", "json", "--auto", task};
  // The history paths are the task path with a suffix, so they land beside the task file:
  // /tmp/t.md gives /tmp/t.md.aider.input.history.
  if (id == "aider")
    return {"--message",
            task,
            "--yes-always",
            "--no-auto-commits",
            "--input-history-file",
            file + ".aider.input.history",
            "--chat-history-file",
            file + ".aider.chat.history.md",
            "--llm-history-file",
            file + ".aider.llm.history"};
  if (id == "goose") return {"run", "--text", task, "--no-session", "--stats", "--output-format", "json"};
  if (id == "crush") return {"run", "--quiet", task};
  if (id == "cline") return {task, "--json", "--auto-approve", "true"};
  if (id == "openclaw") return {"agent", "--local", "--message", task, "--json"};
  if (id == "continue") return {"--print", task, "--auto", "--format", "json"};
  if (id == "pi") return {"--print", "--mode", "json", "--approve", task};
  if (id == "vibe") return {"--prompt", task, "--output", "streaming", "--auto-approve", "--trust"};
  if (id == "copilot") return {"--prompt", task, "--output-format", "json", "--allow-all"};
  if (id == "droid") return {"exec", "--output-format", "stream-json", "--skip-permissions-unsafe", task};
  if (id == "openhands") return {"--override-with-envs", "--headless", "--json", "--always-approve", "--task", task};
  if (id == "forge") return {"--prompt", task};
  if (id == "grok") return {"--single", task, "--output-format", "streaming-messages-json", "--always-approve"};
  if (id == "qwen_code") return {"--prompt", task, "--output-format", "stream-json", "--yolo"};
  if (id == "kimi_code") return {"--prompt", task, "--output-format", "stream-json", "--auto"};
  return {"--oneshot", task, "--yolo", "--accept-hooks"};  // hermes
}

}  // namespace

// The Windows figure leaves 767 characters of the command line for the program name and the other
// arguments. The other figure is 32 pages of 4,096 bytes, 131,072, less one for the NUL.
std::size_t benchmarkTaskArgumentLimit() {
  // Windows: one command line of 32,767 characters holds every argument.
  // Linux: one argument of at most 32 pages, its terminating NUL included.
  return platform::isWindows(platform::currentOS()) ? 32000 : 131071;
}

base::Result<std::vector<std::string>> benchmarkAgentUseArgs(app::Context& ctx, const std::vector<std::string>& words) {
  base::FlagSet flags("desktop-benchmark-agent");
  flags.setOutput(&ctx.err);
  std::string* tool = flags.String("tool", "", "reviewed harness name");
  std::string* model = flags.String("model", "", "Tollvane model id");
  std::string* taskFile = flags.String("task-file", "", "UTF-8 task file");
  if (base::Error e = flags.Parse(words)) return e;
  if (!flags.Args().empty()) return base::Error::New("desktop-benchmark-agent accepts flags only");
  // Trimming comes before the empty check, so an option given only spaces counts as missing. The
  // trimmed path is also the one opened and passed on.
  const std::string id(base::trimSpace(*tool)), modelID(base::trimSpace(*model)), file(base::trimSpace(*taskFile));
  if (id.empty() || modelID.empty() || file.empty())
    return base::Error::New("desktop-benchmark-agent requires --tool, --model, and --task-file");

  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (ec) return base::Error::New("read benchmark task: " + ec.message());
  // The size is asked only of a regular file; a directory or device gets 0 and fails the check
  // below. A failure of file_size itself is caught there through ec. Symbolic links are followed,
  // so a link to a regular file is accepted.
  const std::uintmax_t size = fs::is_regular_file(st) ? fs::file_size(file, ec) : 0;
  if (!fs::is_regular_file(st) || ec || size == 0 || size > kMaxTaskBytes)
    return base::errorf("benchmark task must be a non-empty regular file no larger than %d bytes",
                        {static_cast<long long>(kMaxTaskBytes)});
  // The size check was only a snapshot and the file may have changed since, so the same bound is
  // handed to the read.
  auto text = base::readFile(file, kMaxTaskBytes);
  if (!text.ok()) return base::Error::New("read benchmark task: " + text.error().message());
  const std::string task(base::trimSpace(*text));
  // A file holding nothing but line feeds passes the size check and is stopped here.
  if (task.empty()) return base::Error::New("benchmark task is empty");

  const BenchmarkHarness* harness = nullptr;
  // Binding by reference matters: harness must point into the table, not at a copy that ends with
  // the loop pass.
  for (const auto& h : kBenchmarkHarnesses) {
    if (h.id == id) harness = &h;
  }
  if (harness == nullptr) return base::errorf("benchmark harness %q is not supported", {id});
  // Measured on the trimmed task, since that is what becomes the argument. On Linux 131,071 bytes
  // still pass and 131,072 are refused.
  if (task.size() > benchmarkTaskArgumentLimit())
    return base::errorf(
        "invalid_request: benchmark task is %d bytes, more than the %d bytes one program argument can carry on this "
        "platform",
        {static_cast<long long>(task.size()), static_cast<long long>(benchmarkTaskArgumentLimit())});
  // The tool name must stay first, as BenchmarkAgent reads it there to decide on the claude check.
  // It comes from the table's tool field, while the id field selects the arguments.
  std::vector<std::string> args = {std::string(harness->tool), "--model", modelID, "--"};
  for (auto& a : harnessArgs(harness->id, task, file)) args.push_back(std::move(a));
  return args;
}

// Looks for the option at the start of a trimmed help line, followed by the line's end, a space, a
// tab or a comma. For "--bare", the line "  --bare  Minimal mode" matches, while "--bare-repo"
// does not, nor does a mention in the middle of a sentence.
bool benchmarkClaudeHelpHasOption(const std::string& help, const std::string& option) {
  std::size_t start = 0;
  while (start <= help.size()) {
    auto end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    const std::string line(base::trimSpace(std::string_view(help).substr(start, end - start)));
    start = end + 1;
    if (line == option) return true;
    if (line.size() > option.size() && line.compare(0, option.size(), option) == 0) {
      // In range because the line is known to be longer than the option.
      const char next = line[option.size()];
      if (next == ' ' || next == '\t' || next == ',') return true;
    }
  }
  return false;
}

// Names the first option that is absent. The two options are the ones harnessArgs passes to
// claude, so both places must change together.
base::Error benchmarkClaudeIsolationHelpError(const std::string& help) {
  for (const char* option : {"--bare", "--no-session-persistence"}) {
    if (!benchmarkClaudeHelpHasOption(help, option))
      return base::errorf(
          "installed Claude Code does not support %s, which is required for isolated benchmarks; run `claude update` "
          "and try again",
          {option});
  }
  return {};
}

base::Error benchmarkClaudeIsolationPreflight(app::ProcessRunner& procs, const tools::LaunchEnv& env,
                                              tools::ToolPtr claude) {
  const tools::ExecSearch found = tools::resolveExecDirs(claude, env);
  if (found.path.empty()) return {};  // the launch reports the missing tool
  platform::SpawnOptions opt;
  opt.argv = {found.path, "--help"};
  opt.argv0 = fs::path(found.path).filename().string();
  // With no standard input, the help call cannot sit waiting for someone to type.
  opt.in = platform::Stdio::Null;
  const std::string prefix =
      "could not verify Claude Code benchmark isolation support; run `claude update` and try again: ";
  auto r = procs.run(opt, std::chrono::seconds(5));
  if (!r.ok()) return base::Error::Wrapf(r.error(), prefix + r.error().message());
  // The timeout is tested before signal and exit code, so a run that was cut off is reported as
  // such, whatever status it ended with.
  if (r->timedOut) return base::Error::New(prefix + "signal: killed");
  if (r->status.signal) return base::Error::New(prefix + base::goSprintf("signal: %d", {r->status.signal}));
  if (r->status.code != 0) return base::Error::New(prefix + base::goSprintf("exit status %d", {r->status.code}));
  return benchmarkClaudeIsolationHelpError(r->out);
}

base::Error BenchmarkAgent(app::Context& ctx, const std::vector<std::string>& words) {
  auto args = benchmarkAgentUseArgs(ctx, words);
  if (!args.ok()) return args.error();
  if ((*args)[0] == "claude") {
    auto claude = tools::Lookup("claude");
    if (!claude.ok()) return claude.error();
    if (base::Error e = benchmarkClaudeIsolationPreflight(ctx.processes, app::toolLaunchEnv(ctx), *claude)) return e;
  }
  return use(ctx, *args, /*persist=*/false);
}

}  // namespace tollvane::cmd
