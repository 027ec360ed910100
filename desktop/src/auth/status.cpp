#include "desktop/src/auth/status.h"

#include <algorithm>
#include <limits>

#include "base/strings.h"
#include "desktop/src/auth/auth_state.h"
#include "desktop/src/auth/logout.h"
#include "desktop/src/auth/status_record.h"
#include "desktop/src/sidecar/field_checks.h"
#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop {

base::ojson AuthStatusView::toJSON() const {
  base::ojson o = base::ojson::object();
  o["signed_in"] = signed_in;
  if (username) o["username"] = *username;
  if (avatar_url) o["avatar_url"] = *avatar_url;
  if (api_base) o["api_base"] = *api_base;
  if (expires_at) o["expires_at"] = *expires_at;
  return o;
}

base::Result<StatusFields> read_signed_in_fields(const base::ojson& doc) {
  const base::Error bad = commandError("invalid_protocol");
  StatusFields f;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
  };
  if (auto name = text("username")) {
    auto checked = check_protocol_text(*name);
    if (!checked) return bad;
    if (!checked->empty()) f.username = *checked;
  }
  auto apiBase = text("api_base");
  if (!apiBase || !normalize_api_base(*apiBase, false)) return bad;
  f.api_base = *apiBase;
  if (auto expires = text("expires_at")) {
    auto checked = check_protocol_text(*expires);
    if (!checked) return bad;
    if (!checked->empty()) f.expires_at = *checked;
  }
  if (auto avatar = text("avatar_url")) {
    std::string trimmed = base::trimSpace(*avatar);
    // The client passes the stored address through whatever its scheme; one
    // that the page may not load is left out, and the page shows initials.
    if (!trimmed.empty()) {
      if (auto normalized = normalize_api_base(trimmed, true)) f.avatar_url = *normalized;
    }
  }
  auto id = doc.find("user_id");
  if (id != doc.end() && !id->is_null() && id->get<std::int64_t>() > 0) f.user_id = id->get<std::int64_t>();
  return f;
}

base::Result<AuthStatusView> read_auth_status(std::string_view bytes) {
  auto doc = read_status_document(bytes, {});
  if (!doc) return doc.error();
  AuthStatusView v;
  if (!(*doc)["signed_in"].get<bool>()) return v;
  auto f = read_signed_in_fields(*doc);
  if (!f) return f.error();
  v.signed_in = true;
  v.user_id = f->user_id;
  v.username = f->username;
  v.avatar_url = f->avatar_url;
  v.api_base = f->api_base;
  v.expires_at = f->expires_at;
  return v;
}

base::Result<AuthStatusView> query_auth_status(AppHandle& app) {
  auto out = run_sidecar_with_defaults(app, {"auth", "status", "--format=json"});
  if (!out) return out.error();
  if (out->exit_code != 0) return commandError("unavailable");
  return read_auth_status(out->stdout_);
}

base::Result<AuthStatusView> auth_status(AppHandle& app, AuthState& state) {
  // The finish of an earlier run's sign-out ends first: asked meanwhile, the
  // client would report the session that is being deleted.
  if (state.finishing_sign_out.load()) {
    AuthLock wait(state);
  }
  const auto before = state.logout_generation.load();
  auto view = query_auth_status(app);
  if (!view) return view;
  bool unfinished = false;
  {
    AuthLock lock(state);
    if (state.logout_generation.load() == before) state.signed_in = view->signed_in;
    // Signed out while a recorded sign-out did not finish: some client may
    // still hold the relay key, which "signed out" alone would hide.
    unfinished = !view->signed_in && state.sign_out_cleanups.pending();
  }
  if (unfinished) return commandError("sign_out_incomplete");
  return view;
}

}  // namespace tollvane::desktop
