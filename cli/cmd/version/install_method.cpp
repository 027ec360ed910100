/*
 * Sorts an executable path into an install method by comparing it with folders derived from the
 * environment. detectInstallMethod takes the path from the context's update hook, builds an
 * InstallProbe, and passes both to classifyExePath, which returns at the first test that matches.
 * Folder comparisons run on cleaned, ASCII-lowercased paths, and the splitting code expects "/" as
 * the separator after cleaning. The probe keeps a pointer to the context's environment, so it must
 * not outlive it.
 */
#include "cli/cmd/version/install_method.h"

#include <filesystem>

#include "base/deployment.h"
#include "base/platform/os.h"
#include "base/platform/process.h"
#include "base/platform/system.h"
#include "base/strings.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/envmerge.h"
#include "cli/internal/tools/strutil.h"

namespace tollvane::cmd {

namespace fs = std::filesystem;

namespace {

std::string join(const std::string& a, std::initializer_list<const char*> parts, std::string_view goos) {
  std::string out = a;
  const char sep = platform::isWindows(goos) ? '\\' : '/';
  for (const char* p : parts) {
    if (!out.empty() && out.back() != '/' && out.back() != '\\') out += sep;
    out += p;
  }
  return out;
}

std::string envValue(const InstallProbe& p, const char* name) {
  return p.env ? p.env->get(name).value_or("") : std::string();
}

std::string folderOf(const std::string& cleaned) {
  // "/opt/tollvane" gives "/opt", "/tollvane" gives "/", and a bare "tollvane" gives ".".
  const auto cut = cleaned.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : cleaned.substr(0, cut);
}

}  // namespace

InstallProbe installProbe(const app::Context& ctx) {
  InstallProbe p;
  p.goos = std::string(platform::currentOS());
  p.env = &ctx.env;
  p.home = platform::homeDirFrom(ctx.env.get("HOME")).string();
  platform::Env path;
  if (auto v = ctx.env.get("PATH")) path.emplace_back("PATH", *v);
  p.goOnPath = platform::lookPath("go", path).has_value();
  return p;
}

bool hasDirPrefix(const std::string& path, const std::string& folder, std::string_view goos) {
  // The added slash ends the match at a folder boundary: "/home/u/go/bin" covers
  // "/home/u/go/bin/tollvane" but not "/home/u/go/bin2/tollvane", nor the folder itself.
  const std::string f = base::toLowerASCII(tools::cleanPath(folder, goos)) + "/";
  return base::toLowerASCII(tools::cleanPath(path, goos)).rfind(f, 0) == 0;
}

bool pathsEqual(const std::string& a, const std::string& b, std::string_view goos) {
  return base::toLowerASCII(tools::cleanPath(a, goos)) == base::toLowerASCII(tools::cleanPath(b, goos));
}

std::vector<std::string> goBinDirs(const InstallProbe& p) {
  std::vector<std::string> out;
  if (std::string gobin = envValue(p, "GOBIN"); !gobin.empty()) out.push_back(gobin);
  if (std::string gopath = envValue(p, "GOPATH"); !gopath.empty()) {
    // GOPATH may be a list, and each non-empty entry adds its own bin folder: "/a:/b" on Linux
    // gives "/a/bin" and "/b/bin".
    for (const auto& entry : tools::splitString(gopath, tools::pathListSeparator(p.goos))) {
      if (!entry.empty()) out.push_back(join(entry, {"bin"}, p.goos));
    }
  }
  if (!p.home.empty()) out.push_back(join(p.home, {"go", "bin"}, p.goos));
  return out;
}

std::vector<std::string> scriptBinDirs(const InstallProbe& p) {
  if (!platform::isWindows(p.goos)) {
    if (p.home.empty()) return {};
    return {join(p.home, {".local", "bin"}, p.goos)};
  }
  std::string base = envValue(p, "LOCALAPPDATA");
  if (base.empty() && !p.home.empty()) base = join(p.home, {"AppData", "Local"}, p.goos);
  if (base.empty()) return {};
  return {join(base, {"tollvane", "bin"}, p.goos)};
}

std::string classifyExePath(const std::string& path, const InstallProbe& p) {
  const std::string cleaned = tools::cleanPath(path, p.goos);
  if (cleaned.find("/Cellar/") != std::string::npos) return "Homebrew";
  // Without a go program on the search path the Go folders are not consulted, and the path falls
  // through to the script test.
  if (p.goOnPath) {
    for (const auto& dir : goBinDirs(p)) {
      if (!dir.empty() && hasDirPrefix(cleaned, dir, p.goos)) return "go install";
    }
  }
  for (const auto& dir : scriptBinDirs(p)) {
    // The folder must match exactly, not as a prefix: ~/.local/bin/tollvane is "script",
    // ~/.local/bin/x/tollvane is not.
    if (pathsEqual(folderOf(cleaned), dir, p.goos)) return "script";
  }
  return "unknown";
}

std::string runningExecutable() {
  auto exe = platform::currentExecutable();
  if (!exe.ok()) return "";
  std::error_code ec;
  fs::path resolved = fs::canonical(*exe, ec);
  return ec ? exe->string() : resolved.string();
}

std::string detectInstallMethod(const app::Context& ctx) {
  const std::string exe = ctx.hooks.update.executable();
  if (exe.empty()) return "unknown";
  return classifyExePath(exe, installProbe(ctx));
}

std::string methodDisplayName(const std::string& method) {
  if (method == "script") {
    std::string_view host = deployment::kDownloadMirror;
    // The scheme is dropped up to and including "://"; a mirror value without one is shown whole.
    if (auto at = host.find("://"); at != std::string_view::npos) host.remove_prefix(at + 3);
    return i18n::Tf("update.method_script", {host});
  }
  if (method == "unknown") return i18n::T("update.method_unknown");
  return method;
}

}  // namespace tollvane::cmd
