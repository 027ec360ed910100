#include "desktop/src/targets/desktop_config/continue_config.h"

#include <libfyaml.h>

#include <system_error>
#include <vector>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "desktop/src/targets/desktop_config/client_files.h"

namespace tollvane::desktop::targets {

namespace {

// Lines with their endings kept.
std::vector<std::string_view> lines_with_endings(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    auto end = nl == std::string_view::npos ? text.size() : nl + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

std::string_view without_ending(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool is_line(std::string_view line, std::string_view marker) { return base::trimSpace(without_ending(line)) == marker; }

bool is_blank_or_comment(std::string_view line) {
  const std::string t = base::trimSpace(without_ending(line));
  return t.empty() || t.front() == '#';
}

// A list item at the start of the line after `indent` spaces.
bool is_item_at(std::string_view line, std::size_t indent) {
  line = without_ending(line);
  if (line.size() <= indent || line.substr(0, indent) != std::string(indent, ' ') || line[indent] != '-') return false;
  return line.size() == indent + 1 || line[indent + 1] == ' ' || line[indent + 1] == '\t';
}

std::string model_entry(const std::string& quotedModel, const std::string& quotedBase) {
  return "  - name: " + quotedModel + "\n    provider: openai\n    model: " + quotedModel +
         "\n    apiBase: " + quotedBase +
         "\n    apiKey: ${{ secrets.TOLLVANE_RELAY_KEY }}\n    roles:\n      - chat\n      - edit\n" +
         "      - apply\n";
}

// Each line of a block written for two spaces of indentation moved to `indent`.
std::string reindent(const std::string& block, std::size_t indent) {
  std::string out;
  for (auto line : lines_with_endings(block)) out += std::string(indent, ' ') + std::string(line.substr(2));
  return out;
}

// A tab outside a comment: the YAML library has crashed on tabs before
// block indicators, and Continue's files have no use for them.
bool has_tab_outside_comment(std::string_view text) {
  bool comment = false;
  for (char c : text) {
    if (c == '\n') comment = false;
    if (c == '#') comment = true;
    if (c == '\t' && !comment) return true;
  }
  return false;
}

// Whether the text reads as YAML whose top-level "models", when present, is
// a list: the check that a placed block left the file usable.
bool yaml_usable(const std::string& text) {
  if (has_tab_outside_comment(text)) return false;
  fy_diag_cfg dcfg;
  fy_diag_cfg_default(&dcfg);
  dcfg.fp = nullptr;
  fy_diag* diag = fy_diag_create(&dcfg);
  if (!diag) return false;
  fy_diag_set_collect_errors(diag, true);
  fy_parse_cfg cfg{};
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET);
  cfg.diag = diag;
  fy_document* doc = fy_document_build_from_string(&cfg, text.data(), text.size());
  bool ok = doc != nullptr;
  if (fy_node* root = doc ? fy_document_root(doc) : nullptr) {
    if (!fy_node_is_mapping(root)) {
      ok = false;
    } else if (fy_node* models = fy_node_mapping_lookup_by_string(root, "models", 6)) {
      ok = fy_node_is_sequence(models);
    }
  }
  if (doc) fy_document_destroy(doc);
  fy_diag_destroy(diag);
  return ok;
}

base::Result<std::nullptr_t> delete_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return commandError("unavailable");
  return nullptr;
}

}  // namespace

bool marker_blocks_balanced(std::string_view text) { return marker_pairs_balanced(text, kContinueBegin, kContinueEnd); }

std::string strip_marker_blocks(std::string_view text) {
  if (!marker_blocks_balanced(text)) return std::string(text);
  std::string out;
  bool inside = false;
  for (auto line : lines_with_endings(text)) {
    if (!inside && is_line(line, kContinueBegin)) {
      inside = true;
    } else if (inside) {
      if (is_line(line, kContinueEnd)) inside = false;
    } else {
      out += line;
    }
  }
  return out;
}

bool has_begin_marker(std::string_view text) {
  for (auto line : lines_with_endings(text))
    if (is_line(line, kContinueBegin)) return true;
  return false;
}

base::Result<std::string> quote_scalar(std::string_view text) {
  if (text.empty() || text.size() > 4096 || has_control_char(text)) return commandError("invalid_protocol");
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

base::Result<std::string> render_continue_yaml(std::string_view current, std::string_view base_url,
                                               std::string_view model) {
  const auto bad = [] { return commandError("invalid_protocol"); };
  if (!marker_blocks_balanced(current)) return bad();
  auto base = normalize_relay_base_url(base_url);
  if (!base) return base.error();
  auto quotedModel = quote_scalar(model);
  auto quotedBase = quote_scalar(*base);
  if (!quotedModel || !quotedBase) return bad();
  const std::string entry = model_entry(*quotedModel, *quotedBase);
  const std::string rest = strip_marker_blocks(current);
  const std::string begin(kContinueBegin), end(kContinueEnd);

  std::string out;
  if (base::trimSpace(rest).empty()) {
    out = begin + "\nname: Tollvane\nversion: 1.0.0\nschema: v1\nmodels:\n" + entry + end + "\n";
  } else {
    const auto lines = lines_with_endings(rest);
    std::optional<std::size_t> modelsLine;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].starts_with("models:")) continue;
      if (modelsLine || !base::trimSpace(without_ending(lines[i]).substr(7)).empty()) return bad();
      modelsLine = i;
    }
    if (!modelsLine) {
      out = rest;
      if (out.back() != '\n') out += '\n';
      out += begin + "\nmodels:\n" + entry + end + "\n";
    } else {
      // The block takes the indentation of the user's first item; items
      // written at the left edge belong to the list as well.
      std::size_t indent = 2;
      bool edgeItems = false;
      for (std::size_t i = *modelsLine + 1; i < lines.size(); ++i) {
        if (is_blank_or_comment(lines[i])) continue;
        const auto spaces = lines[i].find_first_not_of(' ');
        if (spaces != std::string_view::npos && lines[i][spaces] == '\t') return bad();
        if (is_item_at(lines[i], spaces)) {
          indent = spaces;
          edgeItems = spaces == 0;
        }
        break;
      }
      std::size_t at = *modelsLine + 1;
      while (at < lines.size()) {
        const auto line = lines[at];
        const bool belongs = is_blank_or_comment(line) || line.front() == ' ' || line.front() == '\t' ||
                             (edgeItems && is_item_at(line, 0));
        if (!belongs) break;
        ++at;
      }
      for (std::size_t i = 0; i < at; ++i) out += lines[i];
      if (!out.empty() && out.back() != '\n') out += '\n';
      out += reindent("  " + begin + "\n" + entry + "  " + end + "\n", indent);
      for (std::size_t i = at; i < lines.size(); ++i) out += lines[i];
    }
  }
  if (!yaml_usable(out)) return bad();
  return out;
}

base::Result<std::string> render_continue_env(std::string_view current, std::string_view key) {
  if (!marker_blocks_balanced(current)) return commandError("invalid_protocol");
  if (key.empty() || key.size() > 8192 || has_control_char(key) || key.find('#') != std::string_view::npos)
    return commandError("invalid_protocol");
  for (std::size_t i = 0; i < key.size();) {
    auto r = base::decodeRune(key, i);
    if (base::trimSpace(std::string_view(key).substr(i, r.size)).empty()) return commandError("invalid_protocol");
    i += r.size;
  }
  std::string out = strip_marker_blocks(current);
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += std::string(kContinueBegin) + "\nTOLLVANE_RELAY_KEY=" + std::string(key) + "\n" + std::string(kContinueEnd) +
         "\n";
  return out;
}

base::Result<std::nullptr_t> write_continue_config(const fs::path& folder, const RelayCredential& credential) {
  const fs::path yaml = folder / "config.yaml", env = folder / ".env";
  for (const auto& p : {yaml, env})
    if (auto ok = ensure_not_link(p); !ok) return ok;
  auto oldYaml = read_text_or_empty(yaml);
  if (!oldYaml) return oldYaml.error();
  auto oldEnv = read_text_or_empty(env);
  if (!oldEnv) return oldEnv.error();
  struct Wiped {
    std::string* s;
    ~Wiped() { wipe(*s); }
  } wipeOldEnv{&*oldEnv};

  const ProviderModel* model = nullptr;
  for (const auto& m : credential.models) {
    const auto& t = m.supported_endpoint_types;
    if (m.chat_completions_bridge || std::find(t.begin(), t.end(), "openai") != t.end()) {
      model = &m;
      break;
    }
  }
  if (!model) return commandError("unavailable");
  auto newYaml = render_continue_yaml(*oldYaml, credential.base_url, model->id);
  if (!newYaml) return newYaml.error();
  auto newEnv = render_continue_env(*oldEnv, credential.api_key);
  if (!newEnv) return newEnv.error();
  Wiped wipeNewEnv{&*newEnv};
  if (auto w = write_file_atomic(yaml, *newYaml); !w) return w.error();
  if (auto w = write_file_atomic(env, *newEnv, Secret::Yes); !w) {
    if (!oldYaml->empty()) {
      (void)write_file_atomic(yaml, *oldYaml);
    } else {
      (void)delete_file(yaml);
    }
    return w.error();
  }
  return nullptr;
}

base::Result<fs::path> configure_continue(const TargetHost& host, const RelayCredential& credential) {
  auto dir = continue_config_dir(host);
  if (!dir) return dir;
  if (auto w = write_continue_config(*dir, credential); !w) return w.error();
  return *dir;
}

base::Result<std::nullptr_t> remove_continue_blocks(const fs::path& folder) {
  struct Plan {
    fs::path path;
    std::string text;
    bool change = false;
  };
  std::vector<Plan> plans;
  for (const char* name : {"config.yaml", ".env"}) {
    Plan p{folder / name, {}, false};
    // A copy of the relay key that a write cut short (the app killed) left
    // beside the file; a live write holds its copy locked and keeps it.
    base::sweepStaleTemps(p.path, base::kTempGrace);
    if (auto ok = ensure_not_link(p.path); !ok) return ok;
    auto text = read_text_or_empty(p.path);
    if (!text) return text.error();
    if (!marker_blocks_balanced(*text)) {
      wipe(*text);
      for (auto& q : plans) wipe(q.text);
      return commandError("invalid_protocol");
    }
    if (has_begin_marker(*text)) {
      p.change = true;
      p.text = strip_marker_blocks(*text);
    }
    wipe(*text);
    plans.push_back(std::move(p));
  }
  base::Result<std::nullptr_t> result = nullptr;
  for (auto& p : plans) {
    if (result && p.change) {
      auto r = p.text.empty() ? delete_file(p.path) : write_file_atomic(p.path, p.text, Secret::Yes);
      if (!r) result = r;
    }
    wipe(p.text);
  }
  return result;
}

bool continue_configured(const fs::path& folder) {
  auto yaml = read_small_file(folder / "config.yaml");
  auto env = read_small_file(folder / ".env");
  struct Wiped {
    std::optional<std::string>& s;
    ~Wiped() {
      if (s) wipe(*s);
    }
  } w1{yaml}, w2{env};
  if (!yaml || !env || !base::validUTF8(*yaml) || !base::validUTF8(*env)) return false;
  if (!has_begin_marker(*yaml) || !marker_blocks_balanced(*yaml)) return false;
  if (yaml->find("provider: openai") == std::string::npos ||
      yaml->find("apiKey: ${{ secrets.TOLLVANE_RELAY_KEY }}") == std::string::npos)
    return false;
  if (!has_begin_marker(*env) || !marker_blocks_balanced(*env)) return false;
  for (auto line : lines_with_endings(*env)) {
    if (line.ends_with("\n")) line.remove_suffix(1);
    if (line.ends_with("\r")) line.remove_suffix(1);
    if (line.starts_with("TOLLVANE_RELAY_KEY=") && line.size() >= 21) return true;
  }
  return false;
}

}  // namespace tollvane::desktop::targets
