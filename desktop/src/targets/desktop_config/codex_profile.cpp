#include "desktop/src/targets/desktop_config/codex_profile.h"

#include <toml++/toml.h>

#include <cstdio>

#include "base/gofmt.h"
#include "base/strings.h"
#include "desktop/src/targets/desktop_config/client_files.h"

namespace tollvane::desktop::targets {

namespace {

constexpr std::string_view kProviderTable = "model_providers.tollvane";

std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

bool is_marker(std::string_view line, std::string_view marker) { return base::trimSpace(line) == marker; }

// The text before the first "=" of a line, trimmed; nothing without "=".
std::optional<std::string> key_of(std::string_view line) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return base::trimSpace(line.substr(0, eq));
}

// Drops the user's own tables of our provider ([model_providers.tollvane]
// and its sub-tables) with their keys.
std::vector<std::string_view> drop_provider_tables(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> kept;
  bool inside = false;
  for (auto line : lines) {
    const std::string t = base::trimSpace(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      const std::string name = base::trimSpace(std::string_view(t).substr(1, t.size() - 2));
      inside = name == kProviderTable || (name.size() > kProviderTable.size() && name.starts_with(kProviderTable) &&
                                          name[kProviderTable.size()] == '.');
      if (inside) continue;
    } else if (inside) {
      continue;
    }
    kept.push_back(line);
  }
  return kept;
}

bool sidecar_path_usable(const fs::path& sidecar) {
  if (!sidecar.is_absolute()) return false;
  const std::string text = sidecar.string();
  return !text.empty() && base::validUTF8(text) && !has_control_char(text);
}

std::vector<std::string> path_parts(std::string_view p) {
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty() && cur != ".") parts.push_back(cur);
    cur.clear();
  };
  if (!p.empty() && (p.front() == '/' || p.front() == '\\')) parts.push_back("/");
  for (char c : p) {
    if (c == '/' || c == '\\') {
      flush();
    } else {
      cur += c;
    }
  }
  flush();
  return parts;
}

}  // namespace

std::string quote_json_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

bool same_path_text(std::string_view a, std::string_view b) { return path_parts(a) == path_parts(b); }

bool has_codex_start_marker(std::string_view text) {
  for (auto line : split_lines(text))
    if (is_marker(line, kCodexStartMarker)) return true;
  return false;
}

std::string strip_codex_block(std::string_view text) {
  std::vector<std::string_view> kept;
  bool inside = false;
  for (auto line : split_lines(text)) {
    if (is_marker(line, kCodexStartMarker)) {
      inside = true;
      continue;
    }
    if (inside) {
      if (is_marker(line, kCodexEndMarker)) inside = false;
      continue;
    }
    kept.push_back(line);
  }
  return join_lines(kept);
}

std::string clean_user_codex_config(std::string_view text) {
  // A start marker whose end is missing (or the reverse) could mean the block
  // runs to the end of the file; the user's lines after it are kept instead.
  if (!has_codex_start_marker(text) || !marker_pairs_balanced(text, kCodexStartMarker, kCodexEndMarker))
    return std::string(text);
  return base::trimSpace(strip_codex_block(text)) + "\n";
}

std::optional<std::string> choose_codex_model(const std::vector<ProviderModel>& models) {
  for (const auto& m : models)
    for (const auto& t : m.supported_endpoint_types)
      if (t == "openai-response") return m.id;
  return std::nullopt;
}

base::Result<std::string> render_codex_config(std::string_view current, std::string_view base_url,
                                              const std::optional<std::string>& model, const fs::path& sidecar) {
  if (!sidecar_path_usable(sidecar)) return commandError("invalid_protocol");
  const std::string stripped = strip_codex_block(current);
  const auto lines = drop_provider_tables(split_lines(stripped));

  std::vector<std::string_view> top, rest;
  bool inRest = false;
  for (auto line : lines) {
    if (!inRest) {
      auto first = line.find_first_not_of(" \t\r\v\f");
      if (first != std::string_view::npos && line[first] == '[') inRest = true;
    }
    (inRest ? rest : top).push_back(line);
  }
  bool topHasModel = false;
  std::vector<std::string_view> keptTop;
  for (auto line : top) {
    auto key = key_of(line);
    if (key == "model") topHasModel = true;
    // The block sets the provider; a second root key would make the file
    // unreadable to every TOML reader.
    if (key == "model_provider") continue;
    keptTop.push_back(line);
  }

  std::vector<std::string> block = {std::string(kCodexStartMarker)};
  if (model && !base::trimSpace(*model).empty() && !topHasModel)
    block.push_back("model = " + quote_json_string(*model));
  block.insert(block.end(),
               {"model_provider = \"tollvane\"", "", "[model_providers.tollvane]", "name = \"Tollvane\"",
                "base_url = " + quote_json_string(base_url), "wire_api = \"responses\"", "supports_websockets = false",
                "", "[model_providers.tollvane.auth]", "command = " + quote_json_string(sidecar.string()),
                "args = [\"auth\", \"credential\", \"--format=token\"]", std::string(kCodexEndMarker)});

  std::vector<std::string> parts;
  if (auto t = base::trimSpace(join_lines(keptTop)); !t.empty()) parts.push_back(t);
  parts.push_back(base::join(block, "\n"));
  if (auto r = base::trimSpace(join_lines(rest)); !r.empty()) parts.push_back(r);
  return base::join(parts, "\n\n") + "\n";
}

base::Result<fs::path> write_codex_profile(const TargetHost& host, const RelayCredential& credential,
                                           const fs::path& sidecar) {
  auto dir = codex_profile_dir(host);
  if (!dir) return dir;
  const fs::path file = *dir / "config.toml";
  auto current = read_text_or_empty(file);
  if (!current) return current.error();
  auto text = render_codex_config(*current, credential.base_url, choose_codex_model(credential.models), sidecar);
  if (!text) return text.error();
  if (auto w = write_file_atomic(file, *text); !w) return w.error();
  return *dir;
}

std::optional<CodexConfig> parse_codex_config(std::string_view text) {
  toml::table root;
#if TOML_EXCEPTIONS
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
#else
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return std::nullopt;
  root = std::move(parsed).table();
#endif
  CodexConfig c;
  auto str = [](toml::node_view<toml::node> n, std::string& out) {
    const std::string* v = n.as_string() ? &n.as_string()->get() : nullptr;
    if (!v) return false;
    out = *v;
    return true;
  };
  if (!str(root["model_provider"], c.model_provider)) return std::nullopt;
  auto provider = root["model_providers"]["tollvane"];
  if (!root["model_providers"].is_table() || !provider.is_table()) return std::nullopt;
  if (!str(provider["name"], c.name) || !str(provider["base_url"], c.base_url) ||
      !str(provider["wire_api"], c.wire_api))
    return std::nullopt;
  auto auth = provider["auth"];
  if (!auth.is_table() || !str(auth["command"], c.command)) return std::nullopt;
  const toml::array* args = auth["args"].as_array();
  if (!args) return std::nullopt;
  for (const auto& a : *args) {
    if (!a.is_string()) return std::nullopt;
    c.args.push_back(a.as_string()->get());
  }
  return c;
}

bool codex_profile_configured(std::string_view text, const fs::path& sidecar) {
  bool start = false, end = false;
  for (auto line : split_lines(text)) {
    start = start || is_marker(line, kCodexStartMarker);
    end = end || is_marker(line, kCodexEndMarker);
  }
  if (!start || !end) return false;
  auto c = parse_codex_config(text);
  if (!c) return false;
  return c->model_provider == "tollvane" && c->name == "Tollvane" && normalize_relay_base_url(c->base_url).ok() &&
         c->wire_api == "responses" && same_path_text(c->command, sidecar.string()) &&
         c->args == std::vector<std::string>{"auth", "credential", "--format=token"};
}

}  // namespace tollvane::desktop::targets
