#include "cli/cmd/feedback/feedback.h"

#include <istream>
#include <optional>
#include <ostream>

#include "base/gofmt.h"
#include "base/json.h"
#include "base/json_stream.h"
#include "base/strings.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/account.h"

namespace tollvane::cmd::feedback {

using app::Context;
using app::Words;
using base::Error;

namespace {

constexpr std::size_t kMaxStdinBytes = 65536;
constexpr std::size_t kMaxContent = 2000;
constexpr std::size_t kMaxContact = 200;
const std::vector<std::string> kKinds = {"bug", "feature", "other"};

struct stdinSubmission {
  std::string kind, content, contact, pageURL;
};

// A failure with its machine code.
struct Failure {
  std::string code;
  Error err;
};

std::string joinKinds() { return base::join(kKinds, " | "); }

// The first JSON value of at most 64 KiB of standard input, as a submission.
// Nothing past the value is read: the app that runs this keeps the stream
// open, and waiting for its end would wait for ever.
std::optional<stdinSubmission> decodeSubmission(std::istream& in) {
  auto text = base::readJSONValueText(in, kMaxStdinBytes);
  if (!text) return std::nullopt;
  auto v = base::parseJSON(*text);
  if (!v) return std::nullopt;
  stdinSubmission s;
  if (v->is_null()) return s;
  if (!v->is_object()) return std::nullopt;
  for (auto it = v->begin(); it != v->end(); ++it) {
    const std::string key = base::toLowerASCII(it.key());
    std::string* field = key == "kind"       ? &s.kind
                         : key == "content"  ? &s.content
                         : key == "contact"  ? &s.contact
                         : key == "page_url" ? &s.pageURL
                                             : nullptr;
    if (!field || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  return s;
}

struct Submission {
  std::string kind, content, contact, pageURL;
};

std::optional<Failure> buildSubmission(const std::string& kind, const std::string& content, const std::string& contact,
                                       const std::string& pageURL, Submission& out) {
  out.kind = base::trimSpace(kind);
  bool known = false;
  for (const auto& k : kKinds) known = known || out.kind == k;
  if (!known) return Failure{"invalid_kind", Error::New(i18n::Tf("feedback.bad_kind", {joinKinds()}))};
  out.content = base::trimSpace(content);
  if (out.content.empty()) return Failure{"content_empty", Error::New(i18n::T("feedback.content_required"))};
  if (base::runeCount(out.content) > kMaxContent)
    return Failure{"content_too_long", Error::New(i18n::Tf("feedback.content_too_long", {kMaxContent}))};
  out.contact = base::trimSpace(contact);
  if (base::runeCount(out.contact) > kMaxContact)
    return Failure{"contact_too_long", Error::New(i18n::Tf("feedback.contact_too_long", {kMaxContact}))};
  out.pageURL = base::trimSpace(pageURL);
  return std::nullopt;
}

Failure classifyErr(const Error& err, bool machine) {
  if (api::IsUnauthorized(err)) return {"not_signed_in", frame::sessionExpired()};
  if (machine) {
    if (const auto* refused = base::as<api::FeedbackError>(err); refused && !refused->Code.empty())
      return {refused->Code, err};
  }
  return {"delivery_failed", err};
}

Error report(Context& ctx, bool machine, const Failure& f) {
  if (machine) ctx.out << jsonFailure(f.code, f.err.message()) << "\n";
  return f.err;
}

}  // namespace

std::string writeJSONString(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const base::DecodedRune r = base::decodeRune(s, i);
    const bool invalid = r.rune == 0xFFFD && r.size <= 1;
    i += r.size == 0 ? 1 : r.size;
    const char32_t c = invalid ? 0xFFFD : r.rune;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) out += base::goSprintf("\\u%04x", {static_cast<int>(c)});
        else base::appendRune(out, c);
    }
  }
  return out + "\"";
}

std::string jsonFailure(std::string_view code, std::string_view message) {
  return "{\"ok\":false,\"code\":" + writeJSONString(code) + ",\"message\":" + writeJSONString(message) + "}";
}

Error Run(Context& ctx, const Words& words) {
  if (!words.empty() && app::isHelpWord(words[0])) {
    frame::printUsage(ctx, "feedback.usage");
    return {};
  }
  base::FlagSet fs = frame::flagSet(ctx, "feedback");
  std::string* kind = fs.String("kind", "bug", "bug | feature | other");
  std::string* content = fs.String("content", "", "what to report (required unless --stdin)");
  std::string* contact = fs.String("contact", "", "how to reach you, if not your account email");
  std::string* pageURL = fs.String("page-url", "", "where you were when you filed it");
  bool* fromStdin = fs.Bool(
      "stdin", false, "read the whole submission as JSON on stdin, keeping the report out of the process arguments");
  bool* json = fs.Bool("json", false, "machine-readable outcome on stdout");
  std::string* format = fs.String("format", "", "output format; \"json\" matches --json");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  const bool machine = *json || base::toLowerASCII(*format) == "json";

  if (*fromStdin) {
    auto s = decodeSubmission(ctx.in);
    if (!s) return report(ctx, machine, {"bad_input", Error::New(i18n::T("feedback.bad_stdin"))});
    *content = s->content;
    *contact = s->contact;
    *pageURL = s->pageURL;
    if (!base::trimSpace(s->kind).empty()) *kind = s->kind;
  }
  Submission sub;
  if (auto bad = buildSubmission(*kind, *content, *contact, *pageURL, sub)) return report(ctx, machine, *bad);
  auto client = frame::newClient(ctx);
  if (!client.ok()) return report(ctx, machine, {"not_signed_in", client.error()});
  if (Error e = api::SubmitFeedback(*client, ctx.call(), api::FeedbackKind{sub.kind}, sub.content,
                                    sub.contact, sub.pageURL))
    return report(ctx, machine, classifyErr(e, machine));
  ctx.out << (machine ? "{\"ok\":true}" : i18n::T("feedback.sent")) << "\n";
  return {};
}

}  // namespace tollvane::cmd::feedback
