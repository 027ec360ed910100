#include "desktop/src/targets/desktop_config/client_files.h"

#include <openssl/crypto.h>

#include <system_error>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/url_web.h"
#include "desktop/src/sidecar/field_checks.h"

namespace tollvane::desktop::targets {

namespace {

constexpr std::uintmax_t kSmallFileLimit = 1048576;

base::Result<fs::path> unavailable() { return commandError("unavailable"); }

}  // namespace

base::Result<fs::path> app_data_folder(const TargetHost& host) {
  if (host.platform == TargetPlatform::Windows) {
    if (auto v = host.nonEmptyEnv("APPDATA")) return fs::path(*v);
    return unavailable();
  }
  if (auto v = host.nonEmptyEnv("XDG_CONFIG_HOME")) return fs::path(*v);
  if (auto v = host.nonEmptyEnv("HOME")) return fs::path(*v) / ".config";
  return unavailable();
}

base::Result<fs::path> user_profile_folder(const TargetHost& host) {
  if (auto v = host.nonEmptyEnv(host.platform == TargetPlatform::Windows ? "USERPROFILE" : "HOME")) return fs::path(*v);
  return unavailable();
}

base::Result<fs::path> codex_profile_dir(const TargetHost& host) {
  auto base = app_data_folder(host);
  if (!base) return base;
  return *base / std::string(kCodexProfileFolder);
}

base::Result<fs::path> claude_profile_dir(const TargetHost& host) {
  auto base = app_data_folder(host);
  if (!base) return base;
  return *base / std::string(kClaudeProfileFolder);
}

base::Result<std::nullptr_t> remove_app_data_folder(const TargetHost& host, std::string_view relative) {
  auto base = app_data_folder(host);
  if (!base) return base.error();
  if (base::Error e = base::removeTreeBelow(*base, std::string(relative)))
    return commandError(base::is(e, base::ErrIsLink) ? "invalid_protocol" : "unavailable");
  return nullptr;
}

base::Result<fs::path> continue_config_dir(const TargetHost& host) {
  auto base = user_profile_folder(host);
  if (!base) return base;
  return *base / ".continue";
}

base::Result<std::string> read_text_or_empty(const fs::path& path) {
  auto text = base::readFile(path);
  if (!text) {
    if (base::is(text.error(), base::ErrNotExist)) return std::string();
    return commandError("unavailable");
  }
  if (!base::validUTF8(*text)) {
    wipe(*text);
    return commandError("unavailable");
  }
  return std::move(*text);
}

std::string file_failure_code(const base::Error& err) {
  return base::is(err, base::ErrNoSpace) ? "disk_full" : "unavailable";
}

base::Result<std::nullptr_t> write_file_atomic(const fs::path& path, std::string_view bytes, Secret secret) {
  if (!path.has_parent_path()) return commandError("unavailable");
  base::WriteOptions opt;
  opt.sync = secret == Secret::Yes;
  if (base::Error e = base::writeFileAtomic(path, bytes, opt)) return commandError(file_failure_code(e));
  return nullptr;
}

base::Result<std::nullptr_t> ensure_not_link(const fs::path& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return nullptr;
    return commandError("unavailable");
  }
  if (st.type() == fs::file_type::not_found) return nullptr;
  if (st.type() == fs::file_type::symlink) return commandError("invalid_protocol");
  return nullptr;
}

std::optional<std::string> read_small_file(const fs::path& path) {
  auto info = base::statFile(path);
  if (!info || !info->regular || info->size == 0 || info->size > kSmallFileLimit) return std::nullopt;
  auto text = base::readFile(path, kSmallFileLimit);
  if (!text) return std::nullopt;
  if (text->size() != info->size) {
    wipe(*text);
    return std::nullopt;
  }
  return std::move(*text);
}

bool has_control_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto r = base::decodeRune(text, i);
    if (r.rune == 0xFFFD && r.size == 1) return true;
    if (r.rune < 0x20 || (r.rune >= 0x7F && r.rune <= 0x9F)) return true;
    i += r.size;
  }
  return false;
}

base::Result<std::string> normalize_relay_base_url(std::string_view text) {
  // What is stored is the text as given, so it must be a text that every URL
  // reader takes the same way: no backslash, control character or blank that
  // a browser-style reader would silently rewrite or drop.
  if (has_control_char(text) || text.find('\\') != std::string_view::npos || text.find(' ') != std::string_view::npos)
    return commandError("invalid_protocol");
  auto url = base::parseWebURL(text);
  if (!url) return commandError("invalid_protocol");
  if (!url->username.empty() || !url->password.empty() || url->query || url->fragment)
    return commandError("invalid_protocol");
  // A password given as ":" with nothing after it leaves no trace in the
  // parsed URL; the text still carries the "@".
  std::string_view afterScheme = text.substr(text.find("//") == std::string_view::npos ? 0 : text.find("//") + 2);
  auto authorityEnd = afterScheme.find('/');
  if (afterScheme.substr(0, authorityEnd).find('@') != std::string_view::npos) return commandError("invalid_protocol");
  std::string path = url->pathname();
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.ends_with("/v1")) return commandError("invalid_protocol");
  if (url->scheme != "https" && !(url->scheme == "http" && is_loopback_host(url->host)))
    return commandError("invalid_protocol");
  std::string out(text);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

void wipe(std::string& s) {
  s.resize(s.capacity());
  OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    auto line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

bool marker_pairs_balanced(std::string_view text, std::string_view begin, std::string_view end) {
  bool open = false;
  for (auto line : split_lines(text)) {
    const std::string t = base::trimSpace(line);
    if (t == begin) {
      if (open) return false;
      open = true;
    } else if (t == end) {
      if (!open) return false;
      open = false;
    }
  }
  return !open;
}

}  // namespace tollvane::desktop::targets
