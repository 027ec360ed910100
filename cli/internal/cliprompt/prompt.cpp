/*
 * Asks for text, a choice or a yes/no answer, and opens http(s) links. Each prompt has two faces:
 * with io.interactive set it runs a field on io and leaves the line reader alone, otherwise it
 * prints through io and reads lines from in. The text faces of Line, Choice and YesNo loop until
 * an answer fits or the read fails, so input that ends stops them with an error. The optional
 * prompts read once. Link opening shares no state with the prompts and rests on browsableHost.
 */
#include "cli/internal/cliprompt/prompt.h"

#include <cctype>

#include "base/gofmt.h"
#include "base/platform/system.h"
#include "base/strings.h"
#include "cli/internal/cliprompt/fields.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/cliprompt/picker.h"
#include "cli/internal/cliprompt/text.h"

namespace tollvane::cliprompt {

using base::Error;
using base::Result;

namespace {

// A line for the prompts that need an answer: end of input counts only when
// something was typed before it.
Result<std::string> readAnswer(LineReader& in) {
  LineRead r = in.readLine();
  // The text is tested untrimmed, so a last line of spaces still counts as a blank answer; a
  // prompt that then asks again gets ErrEOF with no text on the next read and stops.
  if (r.err && (!base::is(r.err, ErrEOF) || r.text.empty())) return r.err;
  return r.text;
}

Result<std::string> readOptionalAnswer(LineReader& in) {
  LineRead r = in.readLine();
  if (r.err && !base::is(r.err, ErrEOF)) return r.err;
  return base::trimSpace(r.text);
}

Result<std::string> textInput(const PromptIO& io, const std::string& title, const std::string& start, bool required) {
  TextInputField field(title, start);
  if (required)
    field.setValidate(
        [](const std::string& v) -> Error { return base::trimSpace(v).empty() ? Error::New("required") : Error(); });
  if (Error err = runFormField(io, field)) return err;
  return base::trimSpace(field.value());
}

}  // namespace

Result<std::string> Line(const PromptIO& io, LineReader& in, const std::string& title, const std::string& def) {
  if (io.interactive) {
    std::string shown = def.empty() ? title : base::goSprintf("%s (Enter to keep default)", {title});
    // An answer is required only without a default; with one, clearing the prefilled text falls
    // back to it.
    auto v = textInput(io, shown, def, def.empty());
    if (!v) return v.error();
    if (v->empty()) return def;
    return *v;
  }
  for (;;) {
    io.print(title + (def.empty() ? std::string() : " [" + def + "]") + ": ");
    auto r = readAnswer(in);
    if (!r) return r.error();
    std::string answer = base::trimSpace(*r);
    if (!answer.empty()) return answer;
    // The default stands in for a blank line, not for closed input, which has already returned as
    // an error.
    if (!def.empty()) return def;
    io.print("(value required)\n");
  }
}

Result<std::string> Optional(const PromptIO& io, LineReader& in, const std::string& title) {
  if (io.interactive) return textInput(io, title, "", false);
  io.print(title + ": ");
  return readOptionalAnswer(in);
}

Result<std::string> LineOptional(const PromptIO& io, LineReader& in, const std::string& title) {
  if (io.interactive) return textInput(io, title, "", false);
  io.print(title + " ");
  return readOptionalAnswer(in);
}

Result<std::string> Choice(const PromptIO& io, LineReader& in, const std::string& title,
                           const std::vector<std::string>& options) {
  if (io.interactive) {
    auto idx = PickWithSelected(io, title, options, 0);
    if (!idx) return idx.error();
    return options[static_cast<std::size_t>(*idx)];
  }
  std::string list = base::goSprintf("%s \u2014 options:\n", {title});
  for (std::size_t i = 0; i < options.size(); ++i) list += base::goSprintf("  %d) %s\n", {i + 1, options[i]});
  io.print(list);
  for (;;) {
    io.print("Enter name or number: ");
    auto r = readAnswer(in);
    if (!r) return r.error();
    std::string answer = base::trimSpace(*r);
    if (answer.empty()) continue;
    // Letter case is ignored, unlike in the numbered pickers, and the option's own spelling is
    // returned: "JSON" typed for "json" gives "json".
    for (std::size_t i = 0; i < options.size(); ++i)
      if (equalFold(options[i], answer) || std::to_string(i + 1) == answer) return options[i];
    io.print(base::goSprintf("(unknown choice %q \u2014 try again)\n", {answer}));
  }
}

Result<bool> YesNo(const PromptIO& io, LineReader& in, const std::string& title, bool def) {
  if (io.interactive) {
    ConfirmField field(title, def);
    if (Error err = runFormField(io, field)) return err;
    return field.value();
  }
  for (;;) {
    io.print(base::goSprintf("%s %s: ", {title, def ? "[Y/n]" : "[y/N]"}));
    auto r = readAnswer(in);
    if (!r) return r.error();
    std::string a = base::toLowerASCII(base::trimSpace(*r));
    if (a.empty()) return def;
    if (a == "y" || a == "yes") return true;
    if (a == "n" || a == "no") return false;
    io.print("(please answer y or n)\n");
  }
}

namespace {

bool isSchemeChar(char c, bool first) {
  // The cast is needed because the character functions are undefined for negative char values.
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// The host of an absolute http(s) link as Go's URL parser would accept it,
// or empty when the text does not parse or is not http(s).
std::string browsableHost(const std::string& text) {
  // Bytes of 0x80 and above pass here, as the unsigned type keeps UTF-8 text out of the control
  // range.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return {};  // control characters make the parse fail
  std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i)
    if (!isSchemeChar(text[i], i == 0)) return {};
  std::string scheme = base::toLowerASCII(text.substr(0, colon));
  if (scheme != "http" && scheme != "https") return {};
  std::string rest = text.substr(colon + 1);
  if (rest.rfind("//", 0) != 0) return {};
  // The authority runs from after the two slashes to the first "/", "?" or "#", or to the end of
  // the text.
  std::string authority = rest.substr(
      2, rest.find_first_of("/?#", 2) == std::string::npos ? std::string::npos : rest.find_first_of("/?#", 2) - 2);
  // User information ends at the last @, so "a@b@h" leaves "h".
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string host = authority;
  std::string port;
  // A bracketed host can hold colons of its own, so its port is looked for after the "]". Without
  // brackets the last colon splits: "h:80" gives host "h" and port ":80".
  if (!host.empty() && host[0] == '[') {
    std::size_t close = host.find(']');
    if (close == std::string::npos) return {};
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty() && port[0] != ':') return {};
  } else if (auto pc = host.rfind(':'); pc != std::string::npos) {
    port = host.substr(pc);
    host = host.substr(0, pc);
  }
  // The loop skips the colon kept in port, so a colon with no digits after it passes.
  if (!port.empty())
    for (std::size_t i = 1; i < port.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(port[i]))) return {};
  for (unsigned char c : host)
    if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' || c == '\\' || c == '^' ||
        c == '`')
      return {};
  return host;
}

}  // namespace

bool IsBrowsableURL(const std::string& text) {
  if (text.empty() || text[0] == '-') return false;
  return !browsableHost(text).empty();
}

Error OpenBrowser(const std::string& link) {
  // The test comes first, so text that is not an http(s) link with a host ends here as an error
  // and is not handed to openURL.
  if (!IsBrowsableURL(link)) return Error::New("refusing to open non-http(s) URL");
  return platform::openURL(link);
}

}  // namespace tollvane::cliprompt
