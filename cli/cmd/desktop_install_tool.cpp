#include "cli/cmd/desktop_install_tool.h"

#include "base/gofmt.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/install.h"
#include "cli/internal/tools/strutil.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::cmd {

std::string fillIndexed(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t index = next;
    if (format[j] == '[') {
      std::size_t close = format.find(']', j);
      long long n = 0;
      if (close == std::string::npos || !tools::parseDecimal(format.substr(j + 1, close - j - 1), n) || n < 1) {
        out += c;
        continue;
      }
      index = static_cast<std::size_t>(n - 1);
      j = close + 1;
    }
    if (j >= format.size() || (format[j] != 's' && format[j] != 'q' && format[j] != 'v')) {
      out += c;
      continue;
    }
    std::string arg = index < args.size() ? args[index] : "%!" + std::string(1, format[j]) + "(MISSING)";
    out += format[j] == 'q' && index < args.size() ? base::quote(arg) : arg;
    next = index + 1;
    i = j;
  }
  return out;
}

base::Error InstallTool(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() != 1) return base::Error::New("desktop-install-tool requires exactly one tool");
  auto found = tools::Lookup(words[0]);
  if (!found.ok()) return found.error();
  const tools::Tool& tool = **found;

  if (tools::IsInstalled(&tool)) {
    out << i18n::Tf("use.installed", {tool.Name}) << "\n";
    return {};
  }
  if (!tools::CanAutoInstall(tool)) return tools::toolNotFoundError(tool);
  if (std::string missing = tools::InstallerMissing(tool); !missing.empty()) {
    return base::Error::New(fillIndexed(i18n::T("use.installer_missing"), {tool.ExecName, missing, tool.InstallHint}));
  }

  out << i18n::Tf("use.tool_not_installed", {tool.ExecName}) << "\n";
  out << "  " << tools::InstallCommand(tool) << "\n";
  out << i18n::Tf("use.installing", {tool.Name}) << "\n";
  out.flush();

  base::Error err = tools::RunInstall(tool);
  if (const auto* notOnPath = base::as<tools::ErrInstalledButNotOnPath>(err)) {
    if (!notOnPath->Dirs.empty()) {
      return base::Error::New(fillIndexed(i18n::T("use.installed_not_on_path_dirs"),
                                          {tool.ExecName, tools::joinStrings(notOnPath->Dirs, ", ")}));
    }
    return base::Error::New(i18n::Tf("use.installed_not_on_path", {tool.ExecName}));
  }
  if (err) return err;
  out << i18n::Tf("use.installed", {tool.Name}) << "\n";
  return {};
}

base::Error InstallTool(const std::vector<std::string>& words) { return InstallTool(words, cliout::Out()); }

}  // namespace tollvane::cmd
