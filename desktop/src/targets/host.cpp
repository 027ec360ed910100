#include "desktop/src/targets/host.h"

#include "base/platform/os.h"
#include "base/platform/process.h"
#include "base/platform/system.h"

namespace tollvane::desktop::targets {

std::optional<std::string> TargetHost::nonEmptyEnv(const std::string& name) const {
  if (!getenv) return std::nullopt;
  auto v = getenv(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

fs::path TargetHost::system_path(std::string_view absolute) const {
  while (!absolute.empty() && absolute.front() == '/') absolute.remove_prefix(1);
  return system_root / fs::path(std::string(absolute));
}

fs::path TargetHost::canonical_path(const fs::path& p, std::error_code& ec) const {
  return canonical ? canonical(p, ec) : system_canonical(p, ec);
}

bool TargetHost::path_has_component(const fs::path& p, std::string_view name) const {
  if (platform != TargetPlatform::Windows) {
    for (const auto& part : p)
      if (part == name) return true;
    return false;
  }
  const std::string text = p.string();
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("\\/", start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    if (std::string_view(text).substr(start, stop - start) == name) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::string extended_length_form(std::string_view path) {
  // The extended-length form takes the text as it stands, so only paths
  // written with backslashes (as the system's canonical ones are) get it.
  const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && path[2] == '\\';
  if (drive) return "\\\\?\\" + std::string(path);
  // A share: two backslashes and a server name (not the "?" or "." of the
  // verbatim and device forms).
  const bool share = path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\' &&
                     !(path.size() >= 4 && (path[2] == '?' || path[2] == '.') && path[3] == '\\');
  if (share) return "\\\\?\\UNC\\" + std::string(path.substr(2));
  return std::string(path);
}

fs::path system_canonical(const fs::path& p, std::error_code& ec) {
  fs::path c = fs::canonical(p, ec);
  // The standard library gives the short form; the system's own final path
  // is the extended-length one.
  if (!ec && platform::isWindows(platform::currentOS())) {
    const std::u8string text = c.u8string();
    const std::string form = extended_length_form(std::string(text.begin(), text.end()));
    c = fs::path(std::u8string(form.begin(), form.end()));
  }
  return c;
}

bool spawn_detached(const fs::path& program, const std::vector<std::string>& args,
                    const std::optional<std::pair<std::string, std::string>>& variable) {
  platform::SpawnOptions opt;
  opt.argv = {program.string()};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  if (variable) {
    auto env = platform::currentEnv();
    platform::setEnv(env, variable->first, variable->second);
    opt.env = std::move(env);
  }
  opt.in = opt.out = opt.err = platform::Stdio::Null;
  opt.detach = true;
  // Not waited for: the child is handed to the background reaper.
  return platform::spawn(opt).ok();
}

TargetHost system_target_host() {
  TargetHost h;
  const std::string_view os = platform::currentOS();
  h.platform = platform::isWindows(os) ? TargetPlatform::Windows
               : os == "darwin"        ? TargetPlatform::MacOS
                                       : TargetPlatform::Linux;
  h.getenv = [](const std::string& name) { return platform::getenv(name); };
  h.registry = [](platform::RegistryRoot root, const std::string& subkey) {
    return platform::readRegistryDefault(root, subkey);
  };
  h.open_link = [](const std::string& link) { return !platform::openURL(link); };
  h.start_program = [](const fs::path& program) { return spawn_detached(program); };
  h.process_start_time = [](std::uint32_t pid) -> std::optional<std::uint64_t> {
    if (pid > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
    return platform::processStartTime(static_cast<int>(pid));
  };
  return h;
}

}  // namespace tollvane::desktop::targets
