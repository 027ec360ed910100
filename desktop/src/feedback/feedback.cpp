/*
 * Sends the user's feedback through the sidecar and turns the printed answer into success or an
 * error code. send_feedback passes the request as JSON on the sidecar's input and returns a failed
 * run's error as it is; otherwise read_feedback_outcome searches the output for the answer.
 */
#include "desktop/src/feedback/feedback.h"

#include "base/json.h"
#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop {

base::Result<std::nullptr_t> read_feedback_outcome(std::string_view out) {
  const base::Error failed = commandError("feedback_failed");
  // The first line that begins with "{" (after blanks) is the outcome.
  std::size_t start = 0;
  std::string_view line;
  bool found = false;
  while (start < out.size()) {
    auto nl = out.find('\n', start);
    auto l = out.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    auto first = l.find_first_not_of(" \t\r");
    if (first != std::string_view::npos && l[first] == '{') {
      line = l;
      found = true;
      break;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (!found) return failed;
  // The first candidate line decides: if it does not parse, later lines are not tried.
  auto doc = base::parseStrict(line);
  if (!doc || !doc->is_object()) return failed;
  auto ok = doc->find("ok");
  if (ok == doc->end() || !ok->is_boolean()) return failed;
  std::string code;
  if (auto c = doc->find("code"); c != doc->end() && !c->is_null()) {
    // The code's type is checked before `ok` is used, so {"ok":true,"code":5} still fails.
    if (!c->is_string()) return failed;
    code = c->get<std::string>();
  }
  if (ok->get<bool>()) return nullptr;
  // Only these codes reach the caller by name; an unlisted or missing one becomes
  // "feedback_failed".
  for (const char* passed : {"invalid_kind", "content_empty", "content_too_long", "contact_too_long", "rate_limited",
                             "delivery_failed", "not_signed_in"})
    if (code == passed) return commandError(code);
  return failed;
}

base::Result<std::nullptr_t> send_feedback(AppHandle& app, const std::string& kind, const std::string& content,
                                           const std::string& contact, const std::string& page) {
  base::ojson request = base::ojson::object();
  request["kind"] = kind;
  request["content"] = content;
  request["contact"] = contact;
  request["page_url"] = page;
  auto out = run_sidecar_with_input(app, {"feedback", "--stdin", "--format=json"}, request.dump());
  if (!out) return out.error();
  return read_feedback_outcome(out->stdout_);
}

}  // namespace tollvane::desktop
