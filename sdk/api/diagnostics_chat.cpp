#include "sdk/api/diagnostics_chat.h"

#include <set>

#include "base/gofmt.h"
#include "base/http.h"

namespace tollvane::api {

namespace {

constexpr std::size_t kReadLimit = kMaxResponseBytes + 1;

struct StreamLine {
  std::string type;
  std::optional<std::string> delta, model, code;
  std::optional<std::int64_t> remaining;
};

// One stream line: an object of exactly the known keys with their types,
// version 2.
std::optional<StreamLine> decodeLine(const std::string& text) {
  auto parsed = base::parseStrict(text);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  StreamLine l;
  bool version = false, type = false;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    const std::string& k = it.key();
    const base::ojson& v = it.value();
    if (k == "version") {
      if (!v.is_number_integer() || v.get<std::int64_t>() != 2) return std::nullopt;
      version = true;
    } else if (k == "remaining_today") {
      if (!v.is_number_integer()) return std::nullopt;
      l.remaining = v.get<std::int64_t>();
    } else if (k == "type" || k == "delta" || k == "model" || k == "code") {
      if (!v.is_string()) return std::nullopt;
      const std::string s = v.get<std::string>();
      if (k == "type") type = true, l.type = s;
      else if (k == "delta") l.delta = s;
      else if (k == "model") l.model = s;
      else l.code = s;
    } else {
      return std::nullopt;
    }
  }
  if (!version || !type) return std::nullopt;
  return l;
}

base::Error streamError(std::string code) {
  std::string text = "diagnostic chat stream: " + code;
  return base::Error::WithPayload(std::move(text), DiagnosticChatStreamError{std::move(code)});
}

}  // namespace

base::ojson DiagnosticChatRequest::json() const {
  base::ojson j = base::ojson::object();
  j["target_id"] = TargetID;
  base::ojson msgs = base::ojson::array();
  for (const auto& m : Messages) msgs.push_back({{"role", m.Role}, {"content", m.Content}});
  j["messages"] = msgs;
  if (!Diagnostics.empty()) {
    base::ojson list = base::ojson::array();
    for (const auto& f : Diagnostics) {
      base::Record r;
      r.optional("section", f.Section);
      r.set("name", f.Name).set("status", f.Status);
      r.optional("detail", f.Detail);
      r.optional("hint", f.Hint);
      list.push_back(r.json());
    }
    j["diagnostics"] = list;
  }
  return j;
}

base::Result<DiagnosticChatResult> DiagnosticChat(const Client& c, const base::Context& ctx,
                                                  const DiagnosticChatRequest& req) {
  const base::ojson body = req.json();
  auto env = c.doEnvelope(ctx, "POST", "/api/desktop/diagnostics/chat", &body);
  if (!env.ok()) return env.error();
  if (!env->success) return base::errorf("diagnostic chat rejected: %s", {env->message});
  DiagnosticChatResult r;
  const base::ojson& d = env->data;
  if (d.is_object()) {
    if (auto it = d.find("message"); it != d.end() && it->is_string()) r.Message = it->get<std::string>();
    if (auto it = d.find("model"); it != d.end() && it->is_string()) r.Model = it->get<std::string>();
    if (auto it = d.find("remaining_today"); it != d.end() && it->is_number_integer())
      r.RemainingToday = it->get<std::int64_t>();
  }
  return r;
}

base::Result<DiagnosticChatResult> DiagnosticChatStream(const Client& c, const base::Context& ctx,
                                                        const DeltaFunc& onDelta, const DiagnosticChatRequest& req) {
  base::http::Request hr = c.newRequest("POST", "/api/desktop/diagnostics/chat/stream", base::goMarshal(req.json()));
  hr.headers.set("Accept", "application/x-ndjson");
  auto opened = c.doHTTP(ctx, hr);
  if (!opened.ok()) return opened.error();
  std::unique_ptr<base::http::ResponseStream> body = std::move(*opened);
  struct Closer {
    base::http::ResponseStream& s;
    ~Closer() { s.close(); }
  } closer{*body};
  const int status = body->status();
  if (status < 200 || status > 299) {
    auto text = body->readUpTo(kMaxResponseBytes);
    return replyError(status, text.ok() ? *text : std::string(), hr.url);
  }

  std::size_t readTotal = 0, replyTotal = 0;
  bool sawDelta = false, done = false;
  DiagnosticChatResult result;
  while (readTotal < kReadLimit) {
    auto line = body->readLine(kDiagnosticStreamMaxLine);
    if (!line.ok()) return line.error();
    if (line->empty()) break;  // end of the body
    if (readTotal + line->size() > kReadLimit) line->resize(kReadLimit - readTotal);
    readTotal += line->size();
    std::string text = *line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    auto l = decodeLine(text);
    if (!l) return base::Error::New("invalid diagnostic stream");
    if (l->type == "delta") {
      if (!l->delta || l->delta->empty() || l->model || l->remaining || l->code || done)
        return base::Error::New("invalid diagnostic stream delta");
      replyTotal += l->delta->size();
      if (replyTotal > kDiagnosticStreamMaxReply) return base::Error::New("diagnostic stream reply too large");
      if (base::Error e = onDelta(*l->delta)) return e;
      sawDelta = true;
    } else if (l->type == "done") {
      if (done || !sawDelta || l->delta || l->code || !l->model || *l->model != kDiagnosticChatModel || !l->remaining ||
          *l->remaining < 0 || *l->remaining > kDiagnosticMaxRemaining)
        return base::Error::New("invalid diagnostic stream completion");
      result.Model = *l->model;
      result.RemainingToday = *l->remaining;
      done = true;
    } else if (l->type == "error") {
      static const std::set<std::string> codes = {"invalid_request", "daily_limit_reached", "unavailable"};
      if (l->delta || l->model || l->remaining || !l->code || !codes.count(*l->code))
        return base::Error::New("invalid diagnostic stream error");
      return streamError(*l->code);
    } else {
      return base::Error::New("invalid diagnostic stream event");
    }
  }
  if (!done) return base::Error::New("truncated diagnostic stream");
  return result;
}

}  // namespace tollvane::api
