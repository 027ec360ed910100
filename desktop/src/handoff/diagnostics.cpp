/*
 * Runs the sidecar's self-check for one target and turns its output into JSON for the page. The
 * request is checked before a process starts; the collected output is then parsed strictly into
 * plain structs and written out again from them, so only the known members get through. Reading is
 * all or nothing: one malformed check rejects the whole report.
 */
#include "desktop/src/handoff/diagnostics.h"

#include <array>
#include <limits>

#include "desktop/src/handoff/vscode_records.h"
#include "desktop/src/sidecar/languages.h"
#include "desktop/src/sidecar/runner.h"
#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop::handoff {

namespace {

using base::ojson;

// A string member: absent gives `missing`, present and not a string fails.
bool readText(const ojson& obj, const char* key, std::string& out, bool required) {
  auto it = obj.find(key);
  // An absent optional member leaves the caller's text as it was, which is empty for a fresh
  // check. A null is present and not a string, so it fails even where the member is optional.
  if (it == obj.end()) return !required;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<DiagnosticCheck> readCheck(const ojson& v) {
  if (!v.is_object()) return std::nullopt;
  DiagnosticCheck c;
  if (!readText(v, "section", c.section, true) || !readText(v, "name", c.name, true) ||
      !readText(v, "status", c.status, true) || !readText(v, "detail", c.detail, false) ||
      !readText(v, "hint", c.hint, false))
    return std::nullopt;
  return c;
}

// The sidecar's spelling of a tool: the wire name with "-" for "_".
std::string sidecarWord(std::string_view wire) {
  // For example "my_tool" becomes "my-tool".
  std::string s(wire);
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

}  // namespace

std::optional<DiagnosticReport> read_diagnostic_report(std::string_view text) {
  auto doc = base::parseStrict(text);
  if (!doc || !doc->is_object() || !within_record_depth(*doc)) return std::nullopt;
  DiagnosticReport r;
  auto version = doc->find("version");
  if (version == doc->end() || !version->is_number_integer()) return std::nullopt;
  // The parser stores non-negative integers as unsigned and negative ones as signed, and both pass
  // the integer test above, so each form needs its own range check. 4294967295 is accepted,
  // 4294967296 and -1 are refused, and 1.0 has already failed as a floating-point number.
  if (version->is_number_unsigned()) {
    if (version->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  } else if (version->get<std::int64_t>() < 0 ||
             version->get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  r.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  if (!readText(*doc, "status", r.status, true)) return std::nullopt;
  auto checks = doc->find("checks");
  // The list must be there but may be empty, which gives a valid report without checks.
  if (checks == doc->end() || !checks->is_array()) return std::nullopt;
  for (const auto& c : *checks) {
    auto check = readCheck(c);
    if (!check) return std::nullopt;
    r.checks.push_back(std::move(*check));
  }
  return r;
}

ojson diagnostic_report_json(const DiagnosticReport& report) {
  ojson checks = ojson::array();
  for (const auto& c : report.checks) {
    ojson o = ojson::object();
    o["section"] = c.section;
    o["name"] = c.name;
    o["status"] = c.status;
    o["detail"] = c.detail;
    o["hint"] = c.hint;
    checks.push_back(std::move(o));
  }
  ojson out = ojson::object();
  out["version"] = report.version;
  out["status"] = report.status;
  out["checks"] = std::move(checks);
  return out;
}

std::optional<std::string> doctor_tool_name(const targets::TargetSpec& spec) {
  switch (spec.action.kind) {
    case targets::TargetActionKind::Cli: return sidecarWord(targets::name_of(spec.action.tool));
    case targets::TargetActionKind::WebAgent: return sidecarWord(targets::name_of(spec.action.agent));
    // Without a tool word the command is still run, as plain "doctor --format=json".
    default: return std::nullopt;
  }
}

base::Result<ojson> target_diagnostics(AppHandle& app, const targets::TargetHost&, const std::string& targetId,
                                       const std::string& language) {
  if (!is_sidecar_language(language)) return commandError("invalid_request");
  const targets::TargetSpec* spec = targets::find_target(targetId);
  if (!spec) return commandError("invalid_request");
  std::vector<std::string> args = {"doctor", "--format=json"};
  if (auto tool = doctor_tool_name(*spec)) args.push_back(*tool);
  auto command = sidecar_command(app, std::move(args));
  if (!command) return command.error();
  // The language travels in the environment, not as an argument, and has passed the language check
  // above.
  command->env.emplace_back("TOLLVANE_LANG", language);
  auto spawned = command->spawn();
  if (!spawned) return commandError("sidecar_start");
  auto output = collect_sidecar_output(spawned->events, spawned->child, kSidecarDeadline, kSidecarStdoutCap);
  // Closed before the result is looked at, so the failure path closes the events too.
  spawned->events.close();
  if (!output) return output.error();
  // The report is tried before the exit code is considered, so a run that exits with 1 but prints
  // a readable report still succeeds. The code only picks the error for unreadable output, and a
  // missing code counts as a failed run.
  if (auto report = read_diagnostic_report(output->stdout_)) return diagnostic_report_json(*report);
  return commandError(output->exit_code && *output->exit_code == 0 ? "unavailable" : "diagnostics_failed");
}

}  // namespace tollvane::desktop::handoff
