#include "desktop/src/targets/pending_sign_out.h"

#include <cstdint>
#include <string_view>
#include <system_error>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/log_line.h"
#include "desktop/src/targets/desktop_config/client_files.h"

namespace tollvane::desktop::targets {

namespace {

constexpr std::string_view kPendingHeading = "sign-out under way\n";
constexpr std::string_view kSessionLabel = "session: ";
constexpr std::string_view kNoSession = "none";
// The client's credentials and the record are a few hundred bytes; a larger
// file is not one of them.
constexpr std::uintmax_t kSessionFileLimit = 1 << 20;

// The session the client holds: "none" without credentials, else the digest
// that names it; nothing when that cannot be told.
std::optional<std::string> held_session(const TargetHost& host) {
  const auto path = client_credentials_file(host);
  if (!path) return std::nullopt;
  auto text = base::readFile(*path, kSessionFileLimit);
  if (!text) {
    if (base::is(text.error(), base::ErrNotExist)) return std::string(kNoSession);
    return std::nullopt;
  }
  std::string mark;
  if (auto doc = base::parseJSON(*text); doc && doc->is_object()) {
    if (auto token = doc->find("access_token"); token != doc->end() && token->is_string())
      if (const auto& t = token->get_ref<const std::string&>(); !t.empty()) mark = base::sha256Hex(t);
    for (auto& value : *doc)
      if (value.is_string()) wipe(value.get_ref<std::string&>());
  }
  // A file that holds no session the client could use is named by its bytes:
  // a sign-in replaces it all the same.
  if (mark.empty()) mark = base::sha256Hex(*text);
  wipe(*text);
  return mark;
}

std::optional<std::string> recorded_session(std::string_view record) {
  for (std::string_view line : split_lines(record))
    if (line.starts_with(kSessionLabel)) return std::string(line.substr(kSessionLabel.size()));
  return std::nullopt;
}

// Whether credentials.json was last written before the record was.
bool credentials_older_than(const TargetHost& host, const fs::path& record) {
  const auto credentials = client_credentials_file(host);
  if (!credentials) return false;
  std::error_code credentialsError, recordError;
  const auto credentialsTime = fs::last_write_time(*credentials, credentialsError);
  const auto recordTime = fs::last_write_time(record, recordError);
  return !credentialsError && !recordError && credentialsTime < recordTime;
}

}  // namespace

std::optional<fs::path> client_credentials_file(const TargetHost& host) {
  fs::path dir;
  if (auto xdg = host.nonEmptyEnv("XDG_CONFIG_HOME")) {
    dir = *xdg;
  } else if (auto home = user_profile_folder(host)) {
    dir = *home / ".config";
  } else {
    return std::nullopt;
  }
  return dir / "tollvane" / "credentials.json";
}

std::string pending_sign_out_text(const TargetHost& host) {
  std::string text(kPendingHeading);
  if (auto held = held_session(host)) text.append(kSessionLabel).append(*held).append("\n");
  return text;
}

bool pending_sign_out_applies(const TargetHost& host, const fs::path& record, std::ostream& log) {
  auto text = base::readFile(record, kSessionFileLimit);
  if (!text && base::is(text.error(), base::ErrNotExist)) return false;
  const auto held = held_session(host);
  // Without credentials no newer session has anything to lose.
  if (held == kNoSession) return true;
  std::string_view why = "the record could not be read";
  if (text) {
    if (auto recorded = recorded_session(*text)) {
      if (held && *recorded == *held) return true;
      why = "the client holds another session, signed in since";
    } else {
      if (credentials_older_than(host, record)) return true;
      why = "the client's credentials changed since it was recorded";
    }
  }
  const bool removed = !base::removeFile(record);
  log << base::stampedLogLine(std::string("an unfinished sign-out of an earlier run was ") +
                              (removed ? "dropped" : "set aside, though its record could not be removed") +
                              " without signing out: " + std::string(why));
  log.flush();
  return false;
}

}  // namespace tollvane::desktop::targets
