/*
 * Gathers the facts that detection works from and derives the folders to search.
 * collect_detection_context takes the environment and registry through the host, then
 * cli_search_dirs extends the PATH folders with install folders of common package managers. For
 * nvm, nvm_default_bin_dir follows alias files to a version or version prefix, and
 * find_node_version_dir picks the highest installed match. Whatever is missing or unreadable is
 * left out, not reported as an error.
 */
#include "desktop/src/targets/detection_context.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/gofmt.h"
#include "base/strings.h"

namespace tollvane::desktop::targets {

namespace {

using platform::RegistryRoot;
using platform::RegistryValue;

// The registry value as a path text: text types only, trailing NULs
// dropped, surrounding double quotes removed.
std::optional<std::string> registered_path(const std::optional<RegistryValue>& v) {
  if (!v) return std::nullopt;
  switch (v->type) {
    case RegistryValue::Type::String:
    case RegistryValue::Type::ExpandString:
    case RegistryValue::Type::MultiString: break;
    case RegistryValue::Type::Other: return std::nullopt;
  }
  // Trailing NULs go before the quotes, as they would otherwise hide the closing one: a quoted
  // path followed by a NUL comes out as the bare path.
  std::string_view text = v->data;
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  // A multi-string holds its strings NUL-separated; the first is the path.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  // A value of nothing but NULs or quotes counts as absent, so it cannot take the place of a
  // usable entry from the other root.
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

void read_app_paths(const TargetHost& host, DetectionContext& ctx) {
  if (!host.registry) return;
  for (auto name : kAppPathNames) {
    // Folded because candidates looks the name up in lower case.
    const std::string key = base::toLowerASCII(name);
    // The order gives the current user's entry precedence: the machine's is added only while the
    // key is still free.
    for (auto root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
      auto path = registered_path(
          host.registry(root, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + std::string(name)));
      if (path && !ctx.app_path_entries.count(key)) ctx.app_path_entries.emplace(key, fs::path(*path));
    }
  }
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::vector<fs::path> split_path_list(std::string_view value, TargetPlatform platform) {
  std::vector<fs::path> out;
  if (platform != TargetPlatform::Windows) {
    // Entries are passed on unfiltered, relative ones included; candidates drops those that are
    // not absolute.
    for (std::string_view dir : base::split(value, ":")) out.emplace_back(std::string(dir));
    return out;
  }
  std::string cur;
  bool quoted = false;
  for (char c : value) {
    // Quotes protect a semicolon and are themselves dropped: "C:\a;b";C:\c gives C:\a;b and C:\c.
    // An unclosed quote makes the rest of the value one entry.
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.emplace_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last entry has no semicolon after it. An empty value therefore yields one empty path.
  out.emplace_back(cur);
  return out;
}

DetectionContext collect_detection_context(const TargetHost& host) {
  DetectionContext ctx;
  ctx.platform = host.platform;
  const bool windows = host.platform == TargetPlatform::Windows;
  if (auto path = host.getenv ? host.getenv("PATH") : std::nullopt)
    ctx.path_dirs = split_path_list(*path, host.platform);
  if (windows) {
    if (auto v = host.nonEmptyEnv("USERPROFILE")) ctx.home_dir = fs::path(*v);
    if (auto v = host.nonEmptyEnv("LOCALAPPDATA")) ctx.local_app_data_dir = fs::path(*v);
    if (auto v = host.nonEmptyEnv("APPDATA")) ctx.app_data_dir = fs::path(*v);
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)"})
      if (auto v = host.nonEmptyEnv(name)) ctx.program_files_dirs.emplace_back(*v);
    read_app_paths(host, ctx);
    // Windows is complete here; HOME is not consulted, as the home folder came from USERPROFILE.
    return ctx;
  }
  if (auto v = host.nonEmptyEnv("HOME")) ctx.home_dir = fs::path(*v);
  if (host.platform == TargetPlatform::MacOS) {
    // The system folder comes first, so a bundle there is preferred to the same one under the
    // user's home.
    ctx.application_dirs.push_back(host.system_path("/Applications"));
    if (ctx.home_dir) ctx.application_dirs.push_back(*ctx.home_dir / "Applications");
  }
  return ctx;
}

fs::path join_relative_path(const fs::path& base, std::string_view relative) {
  fs::path out = base;
  // Appending segment by segment keeps a leading slash from replacing the base, as an absolute
  // operand of /= would. A ".." is dropped, not resolved: /h with a/../b gives /h/a/b.
  for (std::string_view seg : base::split(relative, "/"))
    if (!seg.empty() && seg != "." && seg != "..") out /= fs::path(std::string(seg));
  return out;
}

void push_search_dir(std::vector<fs::path>& dirs, const fs::path& dir) {
  // A folder already present keeps its earlier, higher place.
  for (const auto& d : dirs)
    if (d == dir) return;  // path equality compares component by component
  dirs.push_back(dir);
}

std::vector<fs::path> cli_search_dirs(const DetectionContext& ctx, const TargetHost& host) {
  // PATH comes first, so a program found there wins over one in the added folders. Repeats within
  // PATH itself remain.
  std::vector<fs::path> dirs = ctx.path_dirs;
  if (ctx.platform == TargetPlatform::Windows) {
    if (ctx.local_app_data_dir)
      for (auto rel : {"mise/shims", "pnpm", "Volta/bin", "Microsoft/WinGet/Links"})
        push_search_dir(dirs, join_relative_path(*ctx.local_app_data_dir, rel));
    if (ctx.app_data_dir) push_search_dir(dirs, *ctx.app_data_dir / "npm");
    if (ctx.home_dir)
      for (auto rel : {".npm-global", ".npm-packages", ".bun/bin", ".local/share/pnpm", "Library/pnpm", "scoop/shims",
                       ".volta/bin", ".nodenv/shims"})
        push_search_dir(dirs, join_relative_path(*ctx.home_dir, rel));
    return dirs;
  }
  const auto system =
      ctx.platform == TargetPlatform::MacOS
          ? std::vector<std::string_view>{"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/opt/pkg/bin"}
          : std::vector<std::string_view>{"/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin", "/snap/bin"};
  for (auto d : system) push_search_dir(dirs, host.system_path(d));
  // Without a home folder the list ends with PATH and the system folders.
  if (!ctx.home_dir) return dirs;
  for (auto rel : {".npm-global/bin", ".npm-packages/bin", ".bun/bin", ".local/bin", ".local/share/pnpm", ".asdf/shims",
                   ".local/share/fnm/aliases/default/bin", ".local/share/mise/shims", ".local/share/rtx/shims",
                   "Library/pnpm", "Library/Application Support/fnm/aliases/default/bin", ".yarn/bin", ".cargo/bin",
                   "go/bin", ".linuxbrew/bin", ".volta/bin", ".nodenv/shims"})
    push_search_dir(dirs, join_relative_path(*ctx.home_dir, rel));
  // Added last, so the other folders take precedence over nvm's default.
  if (auto nvm = nvm_default_bin_dir(*ctx.home_dir)) push_search_dir(dirs, *nvm);
  return dirs;
}

// Gives one to three numbers for a dotted version: v20.11.1 becomes 20, 11, 1 and 20 becomes a
// single 20. Text such as lts/iron gives nothing, which nvm_default_bin_dir uses to tell versions
// from alias names.
std::optional<std::vector<std::uint64_t>> parse_node_version(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  for (std::string_view part : base::split(text, ".")) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
      // Checked before multiplying, so n * 10 + d cannot wrap. With n at 1844674407370955161 a
      // next digit of 5 just fits and 6 is refused.
      if (n > (UINT64_MAX - d) / 10) return std::nullopt;
      n = n * 10 + d;
    }
    parts.push_back(n);
    if (parts.size() > 3) return std::nullopt;
  }
  return parts;
}

std::optional<std::string> find_node_version_dir(const fs::path& versions, const std::vector<std::uint64_t>& prefix) {
  // std::equal below reads as many parts of the folder's version as the prefix has, and those
  // versions have exactly three.
  if (prefix.size() > 3) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(versions, ec), end;
  if (ec) return std::nullopt;
  std::optional<std::vector<std::uint64_t>> best;
  std::string bestName;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!base::validUTF8(name)) continue;
    auto v = parse_node_version(name);
    if (!v || v->size() != 3) continue;
    if (!std::equal(prefix.begin(), prefix.end(), v->begin())) continue;
    // Versions compare number by number, so v20.11.1 beats v20.9.0 although it sorts lower as
    // text. With an empty prefix the highest of all versions wins.
    if (!best || *v >= *best) {
      best = v;
      bestName = name;
    }
  }
  if (!best) return std::nullopt;
  return bestName;
}

std::optional<fs::path> nvm_default_bin_dir(const fs::path& home) {
  const fs::path aliases = home / ".nvm" / "alias";
  std::string current = "default";
  std::optional<std::vector<std::uint64_t>> prefix;
  // Each round reads one alias file. With default holding lts/iron and lts/iron holding v20.11.1,
  // the second round sets the prefix. The limit of 8 ends aliases that point at each other, and
  // the result is then nothing.
  for (int files = 0; files < 8 && !prefix; ++files) {
    const fs::path file = join_relative_path(aliases, current);
    std::error_code ec;
    // symlink_status does not follow links, so an alias file that is itself a link is refused.
    auto st = fs::symlink_status(file, ec);
    if (ec || st.type() != fs::file_type::regular) return std::nullopt;
    auto size = fs::file_size(file, ec);
    // The bound comes before the resize below, so a huge file is neither allocated for nor read.
    if (ec || size < 1 || size > 256) return std::nullopt;
    std::string text;
    {
      std::FILE* f = std::fopen(file.c_str(), "rb");
      if (!f) return std::nullopt;
      text.resize(size);
      const auto n = std::fread(text.data(), 1, size, f);
      std::fclose(f);
      // The read may come up short, so the text is cut to what arrived.
      text.resize(n);
    }
    if (text.empty() || !base::validUTF8(text)) return std::nullopt;
    std::optional<std::string> value;
    for (std::string_view piece : base::split(text, "\n")) {
      std::string line(piece);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      line = base::trimSpace(line);
      if (!line.empty()) {
        value = line;
        break;
      }
    }
    if (!value || value->size() >= 65) return std::nullopt;
    for (char c : *value) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                      c == '-' || c == '.' || c == '/' || c == '_';
      if (!ok) return std::nullopt;
    }
    // The value becomes a path under the alias folder next. join_relative_path would silently drop
    // these segments and so name a different file; here they end the search.
    for (std::string_view seg : base::split(*value, "/"))
      if (seg.empty() || seg == "." || seg == "..") return std::nullopt;
    // A full version is final and is not looked up as an alias. A partial one such as 20 is tried
    // as an alias name first and becomes a prefix only if no such file exists.
    if (auto v = parse_node_version(*value); v && v->size() == 3) {
      prefix = v;
      break;
    }
    if (regular_file(join_relative_path(aliases, *value))) {
      current = *value;
      continue;
    }
    if (*value == "node" || *value == "stable") {
      // An empty prefix matches each installed version, so these names select the highest.
      prefix = std::vector<std::uint64_t>{};
    } else {
      prefix = parse_node_version(*value);
      if (!prefix) return std::nullopt;
    }
  }
  if (!prefix) return std::nullopt;
  const fs::path versions = home / ".nvm" / "versions" / "node";
  auto dir = find_node_version_dir(versions, *prefix);
  if (!dir) return std::nullopt;
  // The version folder was found by listing, but its bin folder is not checked; one that does not
  // exist just yields no candidates that pass.
  return versions / *dir / "bin";
}

}  // namespace tollvane::desktop::targets
