/*
 * Carries out the app's launch requests by checking first and starting a process last, so a
 * refused request starts nothing. Installs and opens go through launch_sidecar, which adds the
 * interface language and the run's subject before launch_in_terminal. A diagnosis calls
 * launch_in_terminal directly, while a terminal install runs winget through the host and judges
 * its exit code. Opening a tool and diagnosing a target need a signed-in user and an installed
 * target; installing needs neither. Failures come back as short codes, and the order of the checks
 * decides which code is given when several would fit.
 */
#include "desktop/src/launch/commands.h"

#include <system_error>

#include "desktop/src/auth/status.h"
#include "desktop/src/launch/diagnosis.h"
#include "desktop/src/launch/project_dir.h"
#include "desktop/src/sidecar/languages.h"
#include "desktop/src/targets/detection.h"

namespace tollvane::desktop::launch {

namespace {

base::Result<fs::path> sidecar_path(AppHandle& app) {
  auto p = app.sidecarPath();
  if (!p) return commandError("sidecar_missing");
  return *p;
}

// Asks the sidecar for the sign-in status: its failure passes through, a
// signed-out user gives "not_signed_in".
base::Result<std::nullptr_t> require_signed_in(AppHandle& app) {
  // The status is queried on each call rather than read from a cached flag, so a sign-out since
  // the last command is noticed here.
  auto status = query_auth_status(app);
  if (!status) return status.error();
  if (!status->signed_in) return commandError("not_signed_in");
  return nullptr;
}

std::vector<targets::DetectedTarget> detect_all(const LaunchHost& host) {
  return targets::detect_targets(targets::collect_detection_context(host.machine), host.machine);
}

// Starts the sidecar with its words in a terminal, reporting how the run of
// the tool ended. The terminal names it by its public name, not by the file
// it is shipped as.
base::Result<std::nullptr_t> launch_sidecar(const LaunchHost& host, const SidecarRun& run, const fs::path& sidecar,
                                            const std::vector<std::string>& args, const fs::path& dir,
                                            const std::optional<std::string>& terminal_id,
                                            const TerminalRunSubject& subject) {
  // The extras hold the addresses of the run registry and the subject, not copies. The subject is
  // a local of the calling function, so it must stay alive until launch_in_terminal returns.
  LaunchExtras extras{"tollvane", {}, &run.runs, &subject};
  // Without a language the variable is not added at all, which leaves the choice to the inherited
  // environment.
  if (run.language) extras.env.emplace_back("TOLLVANE_LANG", *run.language);
  return launch_in_terminal(host, sidecar, args, dir, terminal_id, extras);
}

// No language counts as accepted. launch_sidecar does not check the language itself, so whoever
// calls it has to ask this first.
bool language_accepted(const SidecarRun& run) { return !run.language || is_sidecar_language(*run.language); }

}  // namespace

base::Result<std::nullptr_t> install_via_terminal(AppHandle& app, const LaunchHost& host, const SidecarRun& run,
                                                  CliTool tool, const std::optional<std::string>& terminal_id) {
  if (!language_accepted(run)) return commandError("invalid_request");
  auto sidecar = sidecar_path(app);
  if (!sidecar) return sidecar.error();
  auto dir = install_working_directory(host);
  if (!dir) return dir.error();
  // The subject names the tool by its catalogue id, while the arguments use the sidecar's name:
  // the tool with the wire name "qwen_code" is installed with "desktop-install-tool" and
  // "qwen-code".
  const TerminalRunSubject subject{std::string(cli_tool_target_id(tool)), TerminalRunKind::Install};
  return launch_sidecar(host, run, *sidecar, install_tool_args(tool), *dir, terminal_id, subject);
}

base::Result<std::nullptr_t> install_cli_tool(AppHandle& app, const LaunchHost& host, const SidecarRun& run,
                                              CliTool tool, const std::optional<std::string>& terminal_id) {
  return install_via_terminal(app, host, run, tool, terminal_id);
}

base::Result<std::nullptr_t> install_web_agent(AppHandle& app, const LaunchHost& host, const SidecarRun& run,
                                               targets::WebAgent agent, const std::optional<std::string>& terminal_id) {
  // Whatever is not PiWeb becomes DeepseekHarness, so a new WebAgent value needs its own case here
  // or it would install the wrong tool.
  const CliTool tool = agent == targets::WebAgent::PiWeb ? CliTool::PiWeb : CliTool::DeepseekHarness;
  return install_via_terminal(app, host, run, tool, terminal_id);
}

base::Result<std::nullptr_t> configure_and_open_cli(AppHandle& app, const LaunchHost& host, const SidecarRun& run,
                                                    CliTool tool, const std::optional<std::string>& working_directory,
                                                    const std::optional<std::string>& terminal_id) {
  if (!language_accepted(run)) return commandError("invalid_request");
  if (auto signed_in = require_signed_in(app); !signed_in) return signed_in;
  // The list stays in a named local because the entry found in it is used through a pointer.
  auto detected = detect_all(host);
  const auto* entry = targets::find_detected(detected, cli_tool_target_id(tool));
  if (!entry || !entry->installed) return commandError("not_installed");
  auto dir = resolve_working_directory(host, working_directory);
  if (!dir) return commandError("invalid_request");
  auto sidecar = sidecar_path(app);
  if (!sidecar) return sidecar.error();
  // Exactly these four words: the session count recognises the run by them.
  std::vector<std::string> args{"use", std::string(sidecar_tool_name(tool)), "--group", "auto"};
  const TerminalRunSubject subject{std::string(cli_tool_target_id(tool)), TerminalRunKind::Open};
  return launch_sidecar(host, run, *sidecar, args, *dir, terminal_id, subject);
}

base::Result<std::nullptr_t> install_terminal(const LaunchHost& host, const std::string& terminal_id) {
  // The id only selects a known package: an unknown one ends here, and the caller's text never
  // becomes a winget argument.
  auto package = winget_package_id(terminal_id);
  if (!package) return commandError("invalid_request");
  static constexpr std::array<std::string_view, 2> kWingetNames = {"winget.exe", "winget"};
  auto winget = resolve_executable(detect_terminals(host.machine), kWingetNames);
  if (!winget) return commandError("installer_missing");
  // "--exact" stops winget from settling for a similar id, and the two accept flags keep it from
  // waiting for an answer to its agreement questions.
  ProcessRequest request{*winget,
                         {"install", "--id", std::string(*package), "--exact", "--source", "winget",
                          "--accept-package-agreements", "--accept-source-agreements"},
                         std::nullopt,
                         true};
  // A host that cannot run programs, a run without an exit code and a non-zero code all give the
  // same failure.
  auto code = host.run ? host.run(request) : std::nullopt;
  if (!code || *code != 0) return commandError("install_failed");
  return nullptr;
}

base::Result<base::ojson> pick_project_directory(Dialogs* dialogs,
                                                 const std::optional<std::string>& default_directory) {
  if (!dialogs) return commandError("unavailable");
  std::optional<fs::path> start;
  if (default_directory) {
    std::error_code ec;
    auto canonical = fs::canonical(fs::path(*default_directory), ec);
    // A default folder that is missing or is no directory is not an error; the picker then opens
    // without a start folder.
    if (!ec && fs::is_directory(canonical, ec)) start = canonical;
  }
  auto choice = dialogs->pickFolder("Choose a project folder", start);
  switch (choice.kind) {
    case FolderChoice::Kind::Gone: return commandError("unavailable");
    // Cancelling is a success holding JSON null, so the caller can tell it from a picker that is
    // gone.
    case FolderChoice::Kind::Cancelled: return base::ojson(nullptr);
    case FolderChoice::Kind::Chosen: break;
  }
  if (!choice.path) return commandError("invalid_request");
  auto info = inspect_project_dir(*choice.path);
  if (!info) return info.error();
  return info->toJSON();
}

base::Result<std::nullptr_t> diagnose_target(AppHandle& app, const LaunchHost& host, const std::string& target_id,
                                             const std::optional<std::string>& terminal_id) {
  if (auto signed_in = require_signed_in(app); !signed_in) return signed_in;
  auto detected = detect_all(host);
  const auto* entry = targets::find_detected(detected, target_id);
  // Support is checked before installation, so "not_installed" is given only for a supported
  // target; an unsupported one is answered like an unknown id.
  if (!entry || entry->spec->support_state != targets::SupportState::Supported) return commandError("invalid_request");
  if (!entry->installed) return commandError("not_installed");
  auto agent = find_diagnostic_agent(collect_launch_environment(host.machine));
  if (!agent) return commandError("diagnostic_ai_missing");
  std::optional<std::string_view> slug;
  // Only a Guide action supplies a slug; for other kinds the prompt leaves out the sentence with
  // the guide's address.
  if (entry->spec->action.kind == targets::TargetActionKind::Guide) slug = entry->spec->action.slug;
  auto prompt = build_diagnose_prompt(entry->spec->id, slug);
  // Required for every agent, even the Agent and Roo kinds, whose commands run their own program
  // and never use this path.
  auto sidecar = sidecar_path(app);
  if (!sidecar) return sidecar.error();
  auto command = diagnose_agent_command(*agent, *sidecar, prompt);
  // Applies when the program is a .cmd or .bat file: cmd.exe gives characters such as % and & a
  // meaning of their own, so a word holding one is refused before the terminal opens.
  if (auto words = check_batch_words(command); !words) return words;
  auto dir = resolve_working_directory(host, std::nullopt);
  if (!dir) return commandError("invalid_request");
  // No extras are passed, so this run has no subject or run registry to report its end to, and
  // gets no TOLLVANE_LANG from here.
  return launch_in_terminal(host, command.program, command.args, *dir, terminal_id);
}

}  // namespace tollvane::desktop::launch
