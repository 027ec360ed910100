#include "cli/internal/tools/install.h"

#include "base/gofmt.h"
#include "base/platform/os.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/internal/tools/envmerge.h"
#include "cli/internal/tools/search.h"
#include "cli/internal/tools/strutil.h"

namespace tollvane::tools {

std::string ErrInstalledButNotOnPath::Error() const {
  std::string exec = Tool ? Tool->ExecName : "tool";
  if (!Dirs.empty()) {
    return exec + " installed but not found on $PATH or in its known install directories (searched: " +
           joinStrings(Dirs, ", ") + "). Add the directory holding the binary to PATH, or open a new shell.";
  }
  return exec + " installed but not on $PATH yet. Open a new shell, or add the installer's bin directory to PATH.";
}

installCommandSpec installCommandForOS(ToolPtr tool, std::string_view goos) {
  installCommandSpec spec;
  if (!tool) return spec;
  if (platform::isWindows(goos)) {
    if (!tool->InstallCmdWindows.empty() && !tool->InstallCmdWindows[0].empty()) {
      spec.program = tool->InstallCmdWindows[0];
      spec.args.assign(tool->InstallCmdWindows.begin() + 1, tool->InstallCmdWindows.end());
    } else if (!tool->InstallCmdUnixOnly) {
      spec.shellLine = tool->InstallCmd;
    }
    return spec;
  }
  // The shell lines are written for a POSIX shell.
  spec.shellLine = tool->InstallCmd;
  return spec;
}

std::string display(const installCommandSpec& spec) {
  if (spec.program.empty()) return spec.shellLine;
  std::string out = spec.program;
  for (const auto& a : spec.args) {
    out += ' ';
    if (a.find_first_of(" \t\r\n|&<>") != std::string::npos) {
      out += base::quote(a);
    } else {
      out += a;
    }
  }
  return out;
}

std::string InstallCommand(const Tool& tool) { return display(installCommandForOS(&tool, platform::currentOS())); }

std::string installRequiresForOS(const Tool& tool, std::string_view goos) {
  installCommandSpec spec = installCommandForOS(&tool, goos);
  if (!spec.program.empty()) return spec.program;
  std::string_view line = base::trimSpaceASCII(spec.shellLine);
  std::size_t end = line.find_first_of(" \t\r\n");
  std::string_view word = line.substr(0, end);
  // A line that opens a subshell ("(curl … && …) || …") needs the program
  // inside it, not a program named "(curl".
  while (!word.empty() && word.front() == '(') word.remove_prefix(1);
  return std::string(word);
}

std::string installRequires(const Tool& tool) { return installRequiresForOS(tool, platform::currentOS()); }

bool installUsesNpm(const Tool& tool) { return installRequires(tool) == "npm"; }

std::string InstallerMissing(const Tool& tool, const LaunchEnv& env) {
  std::string req = installRequires(tool);
  if (req.empty()) return "";
  if (lookPathIn(req, env)) return "";
  return req;
}

bool CanAutoInstall(const Tool& tool) { return !installCommandForOS(&tool, platform::currentOS()).empty(); }

bool IsInstalled(ToolPtr tool, const LaunchEnv& env) {
  if (!tool) return false;
  return !resolveExecDirs(tool, env).err;
}

std::vector<std::string> buildInstallCommand(const std::string& shellLine, const std::string& program,
                                             const std::vector<std::string>& args, std::string_view goos) {
  if (platform::isWindows(goos)) {
    if (!program.empty()) {
      std::vector<std::string> argv{program};
      argv.insert(argv.end(), args.begin(), args.end());
      return argv;
    }
    return {"cmd", "/C", shellLine};
  }
  if (auto bash = platform::lookPath("bash")) {
    // pipefail: a failed download in "curl … | bash" fails the attempt, so
    // the "||" fall-back runs.
    return {bash->string(), "-c", "set -o pipefail; " + shellLine};
  }
  return {"sh", "-c", shellLine};
}

base::Error RunInstall(const Tool& tool, const LaunchEnv& env) {
  installCommandSpec spec = installCommandForOS(&tool, platform::currentOS());
  if (spec.empty()) return base::errorf("no auto-install available for %s", {tool.Name});
  platform::SpawnOptions opt;
  opt.argv = buildInstallCommand(spec.shellLine, spec.program, spec.args, platform::currentOS());
  // The installer finds npm, curl and the rest where the launch would.
  opt.env = inheritedEnv(env);
  auto child = platform::spawn(opt);
  if (!child.ok()) return base::errorf("install %s: %w", {tool.Name, child.error()});
  auto st = child->wait();
  if (!st.ok()) return base::errorf("install %s: %w", {tool.Name, st.error()});
  if (st->shellStatus() != 0) {
    std::string text =
        st->exited() ? "exit status " + std::to_string(st->code) : "signal: " + std::to_string(st->signal);
    base::Error cause = base::Error::WithPayload(text, InstallExitError{st->shellStatus()});
    return base::errorf("install %s: %w", {tool.Name, cause});
  }
  ExecSearch found = resolveExecDirs(&tool, env);
  if (!found.err) return {};
  ErrInstalledButNotOnPath e{&tool, found.dirs};
  return base::Error::WithPayload(e.Error(), e);
}

}  // namespace tollvane::tools
