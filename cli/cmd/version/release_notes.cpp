/*
 * Turns a release's Markdown into terminal lines and prints them between a title and a closing
 * rule. renderChangelog passes the body to cleanReleaseNotes, which walks it line by line, drops
 * what is not wanted and runs stripInlineMarkdown on the rest. Text from the release goes through
 * cliout::Sanitize only at printing, so the cleaned lines themselves are still raw.
 */
#include "cli/cmd/version/release_notes.h"

#include <ostream>

#include <re2/re2.h>

#include "base/strings.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd {

namespace {

// Expects trimmed text. "---" and "*****" are rules; "--" is too short and "- - -" mixes
// characters.
bool isRule(std::string_view t) {
  if (t.size() < 3) return false;
  const char c = t[0];
  if (c != '-' && c != '*' && c != '_') return false;
  for (char x : t) {
    if (x != c) return false;
  }
  return true;
}

}  // namespace

std::string stripInlineMarkdown(std::string_view line) {
  static const RE2 heading(R"(^\s*#{1,6}\s+)");
  static const RE2 list(R"(^(\s*)[-*+]\s+)");
  static const RE2 strongEm(R"(\*\*\*(.+?)\*\*\*)");
  static const RE2 strong(R"(\*\*(.+?)\*\*)");
  static const RE2 code(R"(`([^`]+)`)");
  static const RE2 link(R"(\[([^\]]+)\]\(([^)]+)\))");
  std::string s(line);
  RE2::Replace(&s, heading, "");
  RE2::Replace(&s, list, "\\1• ");
  // Triple asterisks must go before double ones: the strong pattern applied first to "***x***"
  // would leave "*x*".
  RE2::GlobalReplace(&s, strongEm, "\\1");
  RE2::GlobalReplace(&s, strong, "\\1");
  RE2::GlobalReplace(&s, code, "\\1");
  RE2::GlobalReplace(&s, link, "\\1 (\\2)");
  return s;
}

std::vector<std::string> cleanReleaseNotes(std::string_view notes) {
  std::vector<std::string> out;
  bool inCode = false;
  std::size_t start = 0;
  // The "<=" also visits the empty piece after a final newline; start then becomes size + 1 and
  // ends the loop.
  while (start <= notes.size()) {
    auto end = notes.find('\n', start);
    if (end == std::string_view::npos) end = notes.size();
    std::string_view raw = notes.substr(start, end - start);
    start = end + 1;
    const std::string_view trimmed = base::trimSpaceASCII(raw);
    if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) {
      // Either fence kind flips the same switch, so a block left open hides the rest of the notes.
      inCode = !inCode;
      continue;
    }
    if (inCode || isRule(trimmed)) continue;
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
    std::string line = stripInlineMarkdown(raw);
    // The comparison uses the stripped line, so "## Full Diff" and "**Full diff**: ..." are both
    // recognised.
    const std::string low = base::toLowerASCII(base::trimSpaceASCII(line));
    if (low.starts_with("full diff") || low.starts_with("install / upgrade") || low.starts_with("install/upgrade"))
      continue;
    if (!base::trimSpaceASCII(line).empty()) {
      out.push_back(std::move(line));
    } else if (!out.empty() && !out.back().empty()) {
      // A blank is added only after a text line, so leading blanks vanish and runs shrink to one.
      out.emplace_back();
    }
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

void renderChangelog(app::Context& ctx, const latestRelease& rel) {
  ctx.out << "\n" << i18n::T("update.whats_new") << "\n";
  const auto lines = cleanReleaseNotes(rel.Body);
  for (const auto& l : lines) {
    if (l.empty()) ctx.out << "\n";
    else ctx.out << "  " << cliout::Sanitize(l) << "\n";
  }
  if (lines.empty()) ctx.out << i18n::T("update.no_notes") << "\n";
  if (!rel.HTMLURL.empty()) ctx.out << "\n" << i18n::Tf("update.full_release", {cliout::Sanitize(rel.HTMLURL)}) << "\n";
  std::string rule;
  // The rule character takes several bytes in UTF-8, so it is appended as a string and not
  // repeated as a char.
  for (int i = 0; i < 18; ++i) rule += "─";
  ctx.out << rule << "\n\n";
}

}  // namespace tollvane::cmd
