#include "desktop/src/launch/terminal_launch.h"

#include <cstdio>
#include <random>
#include <system_error>
#include <thread>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/platform/process.h"
#include "desktop/src/launch/quoting.h"
#include "desktop/src/launch/terminal_runs.h"

namespace tollvane::desktop::launch {

namespace {

platform::SpawnOptions spawn_options(const ProcessRequest& r) {
  platform::SpawnOptions opt;
  opt.argv.push_back(r.program.string());
  opt.argv.insert(opt.argv.end(), r.args.begin(), r.args.end());
  opt.cwd = r.working_dir;
  if (!r.env.empty()) {
    opt.env = platform::currentEnv();
    for (const auto& [name, value] : r.env) platform::setEnv(*opt.env, name, value);
  }
  // A console of its own keeps the app's streams; everything else gets the
  // null device so that no terminal output reaches the app.
  const auto stdio = r.new_console ? platform::Stdio::Inherit : platform::Stdio::Null;
  opt.in = opt.out = opt.err = stdio;
  opt.newProcessGroup = true;
  return opt;
}

// Windows Terminal splits its command line into tabs at ";"; "\;" passes a
// literal one.
std::string escape_wt_separators(std::string_view word) {
  std::string out;
  for (char c : word) {
    if (c == ';') out += '\\';
    out += c;
  }
  return out;
}

std::string random_suffix() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 6; ++i) out += kAlphabet[pick(rng)];
  return out;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Runs its arguments (after the shown name in $0 and the run's folder in $1)
// as the command; when that ends with a status other than 0 the window stays
// open on what the command printed until Enter is pressed. While the command
// runs, Ctrl+C belongs to it: the shell waits on (a trap, unlike an ignored
// signal, is not inherited by the command). With a folder, the shell leaves
// its process id there first and the command's status when it ends, each
// a number and a line end in one write, which the app takes only once the
// line end is there (a folder removed meanwhile takes nothing). Only
// built-ins: the command's PATH is the user's, and some systems have no
// /bin/mv.
constexpr std::string_view kHoldOnFailureScript =
    "trap : INT QUIT\n"
    "name=$0 dir=$1\n"
    "shift\n"
    "leave() { [ -n \"$dir\" ] && printf '%s\\n' \"$2\" >\"$dir/$1\"; } "
    "2>/dev/null\n"
    "leave pid $$\n"
    "\"$@\"\n"
    "status=$?\n"
    "trap - INT QUIT\n"
    "leave status \"$status\"\n"
    "[ \"$status\" -eq 0 ] && exit 0\n"
    "[ -n \"$name\" ] || name=${1##*/}\n"
    "printf '\\n[%s ended with status %s. Press Enter to close this window.]\\n' \"$name\" \"$status\"\n"
    "read -r _\n"
    "exit \"$status\"\n";

}  // namespace

std::vector<std::string> hold_on_failure(const std::vector<std::string>& words, const RunWrap& wrap) {
  // The words are the shell's positional parameters, never parsed by it, so
  // every byte of them reaches the command as it was.
  std::vector<std::string> out{"/bin/sh", "-c", std::string(kHoldOnFailureScript), wrap.shown_name,
                               wrap.status_dir ? wrap.status_dir->string() : std::string()};
  out.insert(out.end(), words.begin(), words.end());
  return out;
}

LaunchHost system_launch_host() {
  LaunchHost h;
  h.machine = targets::system_target_host();
  std::error_code ec;
  h.temp_dir = fs::temp_directory_path(ec);
  if (ec) h.temp_dir = "/tmp";
  h.start = [](const ProcessRequest& r) {
    auto opt = spawn_options(r);
    opt.detach = true;
    return platform::spawn(opt).ok();  // the child is dropped, never waited for
  };
  h.run = [](const ProcessRequest& r) -> std::optional<int> {
    auto child = platform::spawn(spawn_options(r));
    if (!child) return std::nullopt;
    auto status = child->wait();
    if (!status || !status->exited()) return std::nullopt;
    return status->code;
  };
  h.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  h.processes = {platform::listProcessIds, platform::processExecutable, platform::processCommandLine};
  h.current_dir = []() -> std::optional<fs::path> {
    std::error_code e;
    auto cwd = fs::current_path(e);
    if (e) return std::nullopt;
    return cwd;
  };
  return h;
}

std::optional<DetectedTerminal> choose_terminal(const TerminalDetectionContext& ctx,
                                                const std::optional<std::string>& requested) {
  auto detected = list_detected_terminals(ctx);
  if (detected.empty()) return std::nullopt;
  if (requested && !requested->empty())
    for (auto& t : detected)
      if (t.id == *requested) return std::move(t);
  return std::move(detected.front());
}

bool style_needs_launcher(std::uint8_t style) { return style == 1 || style == 4 || style == 12; }

base::Result<LaunchPlan> build_launch_plan(const DetectedTerminal& terminal, const std::vector<std::string>& words,
                                           const fs::path& working_dir, const std::optional<fs::path>& launcher) {
  LaunchPlan plan;
  plan.program = terminal.path;
  const std::string dir = working_dir.string();
  auto& a = plan.args;
  auto add_words = [&] { a.insert(a.end(), words.begin(), words.end()); };
  // The folder spliced into a longer argument must be text.
  auto spliced = [&](std::string_view prefix) -> bool {
    if (!base::validUTF8(dir)) return false;
    a.push_back(std::string(prefix) + dir);
    return true;
  };
  if (style_needs_launcher(terminal.style) && !launcher) return commandError("launch_failed");
  switch (terminal.style) {
    case 0:
      a = {"-d", escape_wt_separators(dir)};
      for (const auto& w : words) a.push_back(escape_wt_separators(w));
      break;
    case 1:
    case 12: {
      auto text = powershell_launcher_text(dir, words);
      if (!text) return text.error();
      plan.launcher.emplace(*launcher, std::move(*text));
      if (terminal.style == 1) {
        a = {"-NoLogo", "-NoProfile", "-ExecutionPolicy", "Bypass", "-NoExit", "-File", launcher->string()};
        plan.new_console = true;
      } else {
        a = {"run",    "powershell.exe", "/NoLogo",         "/NoProfile", "/ExecutionPolicy",
             "Bypass", "/File",          launcher->string()};
      }
      break;
    }
    case 2: {
      auto quoted = quote_posix_args(words);
      if (!quoted) return quoted.error();
      a = {"new-workspace", "--cwd", dir, "--command", "clear; exec " + join_words(*quoted), "--focus", "true"};
      break;
    }
    case 3:
      a = {"-e"};
      add_words();
      plan.working_dir = working_dir;
      break;
    case 4: {
      auto text = posix_launcher_text(dir, words);
      if (!text) return text.error();
      plan.launcher.emplace(*launcher, std::move(*text));
      if (terminal.bundle_id) {
        a = {"-b", *terminal.bundle_id, launcher->string()};
        plan.fallback_args = std::vector<std::string>{launcher->string()};
      } else {
        a = {launcher->string()};
      }
      break;
    }
    case 5:
    case 11:
    case 16:
    case 17:
    case 18:
      if (!spliced("--working-directory=")) return commandError("invalid_request");
      if (terminal.style == 5) a.push_back("--");
      if (terminal.style == 11 || terminal.style == 17) a.push_back("-e");
      if (terminal.style == 18) a.push_back("-x");
      add_words();
      break;
    case 6:
      a = {"--working-directory", dir, "--"};
      add_words();
      break;
    case 7:
      a = {"--workdir", dir, "-e"};
      add_words();
      break;
    case 8:
      a = {"--directory", dir};
      add_words();
      break;
    case 9:
    case 15:
      a = {"--working-directory", dir, "-e"};
      add_words();
      break;
    case 10:
      a = {"start", "--cwd", dir, "--"};
      add_words();
      break;
    case 13:
      a = {"--working-dir", dir, "-e"};
      add_words();
      break;
    case 14:
      a = {"--command"};
      add_words();
      plan.working_dir = working_dir;
      break;
    case 19:
    case 20:
      a = {"-e"};
      add_words();
      plan.working_dir = working_dir;
      break;
    default: return commandError("launch_failed");
  }
  return plan;
}

base::Result<fs::path> create_launcher_file(const fs::path& dir, std::uint8_t style) {
  const char* suffix = (style == 1 || style == 12) ? ".ps1" : ".command";
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto path = dir / ("tollvane-connect-" + random_suffix() + suffix);
    // "x": fails when the name exists, so no other file is ever reused.
    if (FILE* f = std::fopen(path.c_str(), "wx")) {
      if (std::fclose(f) != 0) {
        remove_quietly(path);
        return commandError("launch_failed");
      }
      return path;
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) break;  // not a name clash: the folder refuses files
  }
  return commandError("launch_failed");
}

base::Result<std::nullptr_t> write_launcher_file(const fs::path& path, const std::string& text) {
  base::WriteOptions opt;
  // A POSIX launcher is opened as a program; a PowerShell one only read.
  opt.mode = path.extension() == ".command" ? 0700 : 0600;
  opt.sync = true;
  opt.createDirs = false;
  // Windows PowerShell 5.1 reads a script without a byte-order mark in the
  // ANSI code page, where the UTF-8 bytes of a folder name can read as a
  // quote that ends the quoted path early; with the mark it reads UTF-8, as
  // PowerShell 7 does either way.
  const bool powershell = path.extension() == ".ps1";
  if (base::writeFileAtomic(path, powershell ? "\xEF\xBB\xBF" + text : text, opt)) return commandError("launch_failed");
  return nullptr;
}

void remove_launcher_after_delay(const fs::path& path, std::chrono::milliseconds delay,
                                 const std::function<void(std::chrono::milliseconds)>& sleep) {
  if (sleep) sleep(delay);
  else std::this_thread::sleep_for(delay);
  remove_quietly(path);
}

base::Result<std::nullptr_t> launch_in_terminal(const LaunchHost& host, const fs::path& program,
                                                const std::vector<std::string>& args, const fs::path& working_dir,
                                                const std::optional<std::string>& terminal_id,
                                                const LaunchExtras& extras) {
  const auto detection = detect_terminals(host.machine);
  auto terminal = choose_terminal(detection, terminal_id);
  if (!terminal) return commandError("terminal_missing");

  // The Linux terminals close with their command, and a tool that fails at
  // once would take its error with it: the command runs inside a wrapper
  // that holds the window and leaves the status for the app. (On Windows the
  // PowerShell styles keep their window and Windows Terminal keeps a pane
  // that failed.)
  const bool wrapped = detection.platform == TargetPlatform::Linux;
  std::optional<fs::path> run_dir;
  if (wrapped && extras.runs && extras.subject) {
    // A run whose folder cannot be made still starts, unreported.
    if (auto made = extras.runs->prepare(host.temp_dir)) run_dir = *made;
  }
  std::optional<fs::path> launcher;
  // From here every failure deletes the launcher and the run's folder
  // before it answers.
  auto fail = [&](const std::string& code) -> base::Result<std::nullptr_t> {
    if (launcher) remove_quietly(*launcher);
    if (run_dir) TerminalRuns::discard(*run_dir);
    return commandError(code);
  };
  if (style_needs_launcher(terminal->style)) {
    auto created = create_launcher_file(host.temp_dir, terminal->style);
    if (!created) return fail(codeOf(created));
    launcher = *created;
  }

  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  if (wrapped) words = hold_on_failure(words, {extras.shown_name, run_dir});
  auto plan = build_launch_plan(*terminal, words, working_dir, launcher);
  if (!plan) return fail(codeOf(plan));
  if (plan->launcher && !write_launcher_file(plan->launcher->first, plan->launcher->second))
    return fail("launch_failed");

  ProcessRequest request{plan->program, plan->args, plan->working_dir, plan->new_console, extras.env};
  bool started = false;
  if (!plan->fallback_args) {
    started = host.start && host.start(request);
  } else {
    auto code = host.run ? host.run(request) : std::nullopt;
    started = code && *code == 0;
    if (!started) {
      ProcessRequest fallback{plan->program, *plan->fallback_args, std::nullopt, plan->new_console, extras.env};
      started = host.start && host.start(fallback);
    }
  }
  if (!started) return fail("launch_failed");

  if (run_dir) extras.runs->watch(*run_dir, *extras.subject);
  if (launcher) {
    // The thread owns its copies; a thread that cannot be made leaves the
    // launcher to delete itself when the terminal runs it.
    try {
      std::thread(remove_launcher_after_delay, *launcher, host.launcher_lifetime, host.sleep).detach();
    } catch (const std::system_error&) {
    }
  }
  return nullptr;
}

}  // namespace tollvane::desktop::launch
