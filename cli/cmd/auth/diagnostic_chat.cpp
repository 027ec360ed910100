#include "cli/cmd/auth/diagnostic_chat.h"

#include <istream>
#include <ostream>
#include <set>
#include <sstream>

#include "base/flags.h"
#include "base/json.h"
#include "cli/cmd/auth/machine_error.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

namespace {

base::Error chatError(const std::string& code, const base::Error& cause) {
  return base::Error::WithPayload(std::string(kDiagnosticChatMarker) + ":" + code + ": " + cause.message(),
                                  MachineError{kDiagnosticChatMarker, code}, cause);
}

// Only the listed keys, each a string. JSON null stands for an absent text
// (the desktop app writes its findings' missing fields so), and a null item
// for an empty one.
base::Error stringFields(const base::ojson& obj, const std::set<std::string>& keys, const std::string& what,
                         const std::function<void(const std::string&, const std::string&)>& set) {
  if (obj.is_null()) return {};
  if (!obj.is_object()) return base::Error::New("json: cannot decode " + what + ": not an object");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!keys.count(it.key())) return base::Error::New("json: unknown field \"" + it.key() + "\"");
    if (it.value().is_null()) continue;
    if (!it.value().is_string())
      return base::Error::New("json: cannot decode " + what + "." + it.key() + ": not a string");
    set(it.key(), it.value().get<std::string>());
  }
  return {};
}

base::Error decodeRequest(const base::ojson& j, api::DiagnosticChatRequest& req) {
  if (!j.is_object()) return base::Error::New("json: cannot decode request: not an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const base::ojson& v = it.value();
    if (k == "target_id") {
      if (v.is_null()) continue;
      if (!v.is_string()) return base::Error::New("json: cannot decode target_id: not a string");
      req.TargetID = v.get<std::string>();
    } else if (k == "messages" || k == "diagnostics") {
      if (v.is_null()) continue;
      if (!v.is_array()) return base::Error::New("json: cannot decode " + k + ": not a list");
      for (const auto& item : v) {
        if (k == "messages") {
          api::DiagnosticMessage m;
          if (base::Error e = stringFields(
                  item, {"role", "content"}, "message",
                  [&m](const std::string& f, const std::string& s) { (f == "role" ? m.Role : m.Content) = s; }))
            return e;
          req.Messages.push_back(m);
        } else {
          api::DiagnosticFinding f;
          if (base::Error e = stringFields(item, {"section", "name", "status", "detail", "hint"}, "finding",
                                           [&f](const std::string& key, const std::string& s) {
                                             if (key == "section") f.Section = s;
                                             else if (key == "name") f.Name = s;
                                             else if (key == "status") f.Status = s;
                                             else if (key == "detail") f.Detail = s;
                                             else f.Hint = s;
                                           }))
            return e;
          req.Diagnostics.push_back(f);
        }
      }
    } else {
      return base::Error::New("json: unknown field \"" + k + "\"");
    }
  }
  return {};
}

}  // namespace

base::Result<api::DiagnosticChatRequest> decodeDiagnosticChatInput(std::istream& in) {
  // Up to and including the first newline, one byte past the limit at most;
  // nothing after the newline is consumed.
  std::string line;
  while (line.size() <= kDiagnosticChatMaxInput) {
    const int ch = in.get();
    if (ch == std::char_traits<char>::eof()) break;
    line.push_back(static_cast<char>(ch));
    if (ch == '\n') break;
  }
  if (in.bad()) return base::Error::New("read request: read failed");
  if (line.empty() || line.size() > kDiagnosticChatMaxInput) return base::Error::New("request too large or empty");
  base::ojson j;
  try {
    std::istringstream is(line);
    is >> j;  // the first JSON value; what follows it is not examined
  } catch (const std::exception& e) {
    return base::Error::New(std::string("json: ") + e.what());
  }
  api::DiagnosticChatRequest req;
  if (base::Error e = decodeRequest(j, req)) return e;
  if (req.TargetID.empty() || req.Messages.empty()) return base::Error::New("target and messages are required");
  for (const auto& m : req.Messages) {
    if (m.Role != "user" && m.Role != "assistant") return base::Error::New("invalid message role");
  }
  return req;
}

base::Error writeDiagnosticChatStream(const base::Context& ctx, std::ostream& out,
                                      const diagnosticChatStreamClient& client, const api::DiagnosticChatRequest& req) {
  auto result = client(
      ctx,
      [&out](const std::string& delta) -> base::Error {
        base::Record r;
        r.set("version", 2).set("type", "delta").optional("delta", delta);
        if (!writeRecordLine(out, r)) return base::Error::New("write diagnostic chat delta: write failed");
        return {};
      },
      req);
  if (!result.ok()) return result.error();
  base::Record done;
  done.set("version", 2)
      .set("type", "done")
      .optional("model", result->Model)
      .set("remaining_today", result->RemainingToday);
  if (!writeRecordLine(out, done)) return base::Error::New("write diagnostic chat completion: write failed");
  return {};
}

base::Error mapDiagnosticChatError(const base::Error& err) {
  if (!err) return {};
  std::string code = "unavailable";
  if (const auto* s = base::as<api::DiagnosticChatStreamError>(err); s && s->Code == "daily_limit_reached")
    code = "daily_limit_reached";
  if (const auto* a = base::as<api::APIError>(err)) {
    if (a->StatusCode == 401) code = "not_logged_in";
    else if (a->StatusCode == 429) code = "daily_limit_reached";
  }
  return chatError(code, err);
}

base::Error DiagnosticChatMachine(app::Context& app, const std::vector<std::string>& args) {
  base::FlagSet fs("diagnostic-chat");
  fs.setOutput(nullptr);
  std::string* format = fs.String("format", "json", "output format");
  if (fs.Parse(args) || !fs.Args().empty() || (*format != "json" && *format != "ndjson"))
    return chatError("invalid_request", base::Error::New("invalid arguments"));
  auto req = decodeDiagnosticChatInput(app.in);
  if (!req.ok()) return chatError("invalid_request", req.error());
  auto creds = app.config.Load();
  if (!creds.ok())
    return chatError(base::is(creds.error(), config::ErrNotLoggedIn) ? "not_logged_in" : "unavailable", creds.error());
  const api::Client client = app.clients.forCredentials(app.config, *creds);
  const auto ctx = app.call();
  std::ostream& out = app.out;
  if (*format == "ndjson") {
    return mapDiagnosticChatError(writeDiagnosticChatStream(
        ctx, out,
        [&client](const base::Context& c, const api::DeltaFunc& f, const api::DiagnosticChatRequest& r) {
          return api::DiagnosticChatStream(client, c, f, r);
        },
        *req));
  }
  auto reply = api::DiagnosticChat(client, ctx, *req);
  if (!reply.ok()) return mapDiagnosticChatError(reply.error());
  base::Record r;
  r.set("version", 1)
      .set("message", reply->Message)
      .set("model", reply->Model)
      .set("remaining_today", reply->RemainingToday);
  if (!writeRecordLine(out, r))
    return chatError("unavailable", base::Error::New("write diagnostic chat record: write failed"));
  return {};
}

}  // namespace tollvane::cmd
