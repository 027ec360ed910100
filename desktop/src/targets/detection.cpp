/*
 * Finds installed clients by turning each rule of a catalogue row into candidate paths and keeping
 * the first one that passes. detect_targets drives the run: it builds the wide folder list once,
 * shares one FolderNames between the rows and calls evaluate_detection_rules for each. There a
 * path goes from candidates through acceptable to the host's canonical_path, and a failure at any
 * step moves on to the next candidate. Results point back at their catalogue rows.
 */
#include "desktop/src/targets/detection.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"

namespace tollvane::desktop::targets {

namespace {

using K = DetectionRuleKind;

// The CFBundleIdentifier string of an XML property list.
std::optional<std::string> bundle_identifier(const fs::path& bundle) {
  // The file is searched as text, not parsed, so a property list without these literal tags yields
  // nothing and the bundle is not matched.
  std::ifstream f(bundle / "Contents" / "Info.plist", std::ios::binary);
  if (!f) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::string key = "<key>CFBundleIdentifier</key>";
  auto at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  auto open = text.find("<string>", at + key.size());
  if (open == std::string::npos) return std::nullopt;
  // Only white space may stand between the key and its value.
  if (!base::trimSpace(std::string_view(text).substr(at + key.size(), open - at - key.size())).empty())
    return std::nullopt;
  // Steps over the 8 characters of "<string>" to the start of the value.
  open += 8;
  auto close = text.find("</string>", open);
  if (close == std::string::npos) return std::nullopt;
  return text.substr(open, close - open);
}

}  // namespace

// The names in each searched folder, listed once per detection run, so that
// a program name is looked up only where the folder holds it. A folder that
// cannot be listed is probed name by name.
class FolderNames {
 public:
  bool may_hold(const fs::path& dir, const std::string& name, bool foldCase) {
    // The key is the path as spelled, so two spellings of one folder are listed separately. The
    // stored names are already folded or not, so foldCase must stay the same for a given folder;
    // candidates derives it from the platform.
    auto [it, inserted] = listed_.try_emplace(dir.native());
    if (inserted) {
      std::error_code ec;
      fs::directory_iterator entries(dir, ec), end;
      // The entry stays an empty optional, so later questions about this folder also get true
      // without another attempt to open it.
      if (ec) return true;
      std::unordered_set<std::string> names;
      for (; entries != end; entries.increment(ec)) {
        if (ec) return true;  // a listing cut short proves nothing
        const std::string n = entries->path().filename().string();
        names.insert(foldCase ? base::toLowerASCII(n) : n);
      }
      it->second = std::move(names);
    }
    if (!it->second) return true;
    return it->second->count(foldCase ? base::toLowerASCII(name) : name) > 0;
  }

 private:
  // No value means the folder could not be listed and the name must be probed; an empty set means
  // it was listed and holds nothing.
  std::unordered_map<std::string, std::optional<std::unordered_set<std::string>>> listed_;
};

namespace {

std::vector<fs::path> candidates(const DetectionRule& rule, const DetectionContext& ctx,
                                 const std::vector<fs::path>& dirs, const TargetHost& host, FolderNames* names) {
  // The order of this list matters, because the caller stops at the first acceptable entry. Most
  // kinds add paths without checking that they exist; acceptable does that.
  std::vector<fs::path> out;
  const bool windows = ctx.platform == TargetPlatform::Windows;
  const std::string name(rule.name);
  switch (rule.kind) {
    case K::PlatformBinary:
      // On its own platform this kind is searched exactly like PathBinary.
      if (rule.platform != ctx.platform) break;
      [[fallthrough]];
    case K::PathBinary:
      // A relative or empty PATH entry would name whatever lies in the app's
      // working folder, and desktop_open starts what detection found.
      for (const auto& d : dirs)
        if (d.is_absolute() && (!names || names->may_hold(d, name, ctx.platform == TargetPlatform::Windows)))
          out.push_back(d / name);
      break;
    case K::HomeFile:
      if (ctx.home_dir) out.push_back(join_relative_path(*ctx.home_dir, rule.name));
      break;
    case K::HomeDirPrefix:
      // Here the name is the folder to list and the qualifier is the prefix its entries must start
      // with.
      if (ctx.home_dir) out = list_prefixed_entries(join_relative_path(*ctx.home_dir, rule.name), rule.qualifier);
      break;
    case K::MacBundle:
      if (ctx.platform != TargetPlatform::MacOS) break;
      for (const auto& d : ctx.application_dirs) {
        auto bundle = d / name;
        // An unreadable identifier is an empty optional, which never equals the qualifier.
        if (bundle_identifier(bundle) == std::string(rule.qualifier)) out.push_back(bundle);
      }
      break;
    case K::LocalAppDataFile:
      if (windows && ctx.local_app_data_dir) out.push_back(join_relative_path(*ctx.local_app_data_dir, rule.name));
      break;
    case K::AppDataFile:
      if (windows && ctx.app_data_dir) out.push_back(join_relative_path(*ctx.app_data_dir, rule.name));
      break;
    case K::ProgramFilesFile:
      if (windows)
        for (const auto& d : ctx.program_files_dirs) out.push_back(join_relative_path(d, rule.name));
      break;
    case K::AppPaths:
      // read_app_paths stores its keys in lower case, so the rule's name is folded the same way
      // before the lookup.
      if (windows)
        if (auto it = ctx.app_path_entries.find(base::toLowerASCII(rule.name)); it != ctx.app_path_entries.end())
          out.push_back(it->second);
      break;
    case K::StorePackage:
      if (windows && ctx.local_app_data_dir)
        out = list_prefixed_entries(*ctx.local_app_data_dir / "Packages", rule.name);
      break;
    case K::AbsolutePath:
      if (ctx.platform == TargetPlatform::Linux) out.push_back(host.system_path(rule.name));
      break;
  }
  return out;
}

bool acceptable(const fs::path& p, K kind, TargetPlatform platform) {
  std::error_code ec;
  // status follows links: a link to a regular file passes and a dangling one fails.
  auto st = fs::status(p, ec);
  if (ec) return false;
  if (st.type() == fs::file_type::regular) return true;
  if (st.type() != fs::file_type::directory) return false;
  // These two kinds look for folders whose names carry a prefix, so a directory is a valid find.
  // For other kinds a directory passes only as a macOS .app bundle.
  if (kind == K::HomeDirPrefix || kind == K::StorePackage) return true;
  return platform == TargetPlatform::MacOS && p.extension() == ".app";
}

// A Linux build of the cmux terminal ships its own "grok" helper inside its
// bundle; that is not the Grok CLI.
bool is_cmux_helper(const fs::path& p) {
  if (p.filename() != "grok") return false;
  // Four steps up from the file: cmux.app/Contents/Resources/bin/grok goes through bin, Resources
  // and Contents to cmux.app.
  return p.parent_path().parent_path().parent_path().parent_path().filename() == "cmux.app";
}

}  // namespace

std::vector<fs::path> list_prefixed_entries(const fs::path& dir, std::string_view prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.size() >= prefix.size() && std::string_view(name).substr(0, prefix.size()) == prefix)
      out.push_back(it->path());
  }
  // Directory order is unspecified, and the caller takes the first acceptable entry, so sorting
  // keeps the choice stable between runs. The order is by name, not by version: x-1.10 comes
  // before x-1.9.
  std::sort(out.begin(), out.end());
  return out;
}

bool searches_cli_dirs(const TargetSpec& spec) {
  if (spec.action.kind == TargetActionKind::WebAgent) return true;
  if (spec.action.kind != TargetActionKind::Cli) return false;
  // A command-line tool not listed here falls to the default and is looked up in the PATH folders
  // alone.
  switch (spec.action.tool) {
    case CliTool::Codex:
    case CliTool::Opencode:
    case CliTool::Crush:
    case CliTool::Cline:
    case CliTool::Openclaw:
    case CliTool::Continue:
    case CliTool::Kilo:
    case CliTool::Pi:
    case CliTool::PiWeb:
    case CliTool::Copilot:
    case CliTool::Droid:
    case CliTool::Grok:
    case CliTool::QwenCode:
    case CliTool::KimiCode: return true;
    default: return false;
  }
}

DetectedTarget evaluate_detection_rules(const TargetSpec& spec, const DetectionContext& ctx,
                                        const std::vector<fs::path>& dirs, const TargetHost& host) {
  return evaluate_detection_rules(spec, ctx, dirs, host, nullptr);
}

DetectedTarget evaluate_detection_rules(const TargetSpec& spec, const DetectionContext& ctx,
                                        const std::vector<fs::path>& dirs, const TargetHost& host, FolderNames* names) {
  DetectedTarget d;
  d.spec = &spec;
  // The row is still returned with its spec set, so detect_targets keeps one result per row on
  // every platform.
  if (!spec.runs_on(ctx.platform)) return d;
  for (const auto& rule : spec.rules) {
    for (const auto& candidate : candidates(rule, ctx, dirs, host, names)) {
      if (!acceptable(candidate, rule.kind, ctx.platform)) continue;
      std::error_code ec;
      fs::path resolved = host.canonical_path(candidate, ec);
      if (ec) {
        // The candidate has already passed acceptable. On Windows an absolute one is kept as found
        // when it cannot be resolved; elsewhere it is dropped.
        if (ctx.platform != TargetPlatform::Windows || !candidate.is_absolute()) continue;
        resolved = candidate;
      }
      // Tested on the resolved path rather than the candidate, and only this candidate is skipped,
      // so a grok in a later folder can still be found.
      if (spec.id == "grok_cli" && is_cmux_helper(resolved)) continue;
      d.path = resolved;
      d.installed = true;
      d.from_store_package = rule.kind == K::StorePackage;
      // The first hit ends the search, which makes the order of a row's rules their priority.
      return d;
    }
  }
  return d;
}

std::vector<DetectedTarget> detect_targets(const DetectionContext& ctx, const TargetHost& host) {
  const std::vector<fs::path> wide = cli_search_dirs(ctx, host);
  // Lives for one run, so the next run lists the folders afresh.
  FolderNames names;
  std::vector<DetectedTarget> out;
  out.reserve(kCatalogue.size());
  for (const auto& spec : kCatalogue)
    out.push_back(evaluate_detection_rules(spec, ctx, searches_cli_dirs(spec) ? wide : ctx.path_dirs, host, &names));
  return out;
}

const DetectedTarget* find_detected(const std::vector<DetectedTarget>& detected, std::string_view id) {
  // The result points into the caller's vector and is valid only while that vector stays
  // unchanged. It is null when no entry has the id.
  for (const auto& d : detected)
    if (d.spec && d.spec->id == id) return &d;
  return nullptr;
}

}  // namespace tollvane::desktop::targets
