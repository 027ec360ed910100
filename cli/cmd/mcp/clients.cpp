/*
 * Holds a fixed table of AI clients and the code that runs their executables and reads what they
 * print. A caller gets a record from lookupClient, builds arguments with the record's functions
 * and passes them to runClient, whose captured text then goes to the matchers to tell a real
 * failure from "already there" or "not there". probeClient does this whole round for one client.
 * Clients marked ManualOnly are served by the manual text functions instead. The table is the only
 * shared state and is not changed once built.
 */
#include "cli/cmd/mcp/clients.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

#include "base/gofmt.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/mcp/tools.h"
#include "cli/internal/tools/search.h"

namespace tollvane::cmd::mcpclients {

namespace {

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

const std::string kJSONBlock =
    "{\n"
    "  \"mcpServers\": {\n"
    "    \"tollvane\": { \"command\": \"tollvane\", \"args\": [\"mcp\"] }\n"
    "  }\n"
    "}";

// The tool names here are put together as "mcp_" + "tollvane" + "_" + "tollvane_status", giving
// mcp_tollvane_tollvane_status. A change to kServerName or to a tool's name must be repeated in
// this text by hand.
const std::string kLibreFangNote =
    "LibreFang only hands a daemon-wide MCP server to the agents that are granted it. For each agent that should\n"
    "see the Tollvane tools, add this line to agent.toml in the agent's folder under\n"
    "~/.librefang/workspaces/agents/ (an empty list grants no server):\n"
    "\n"
    "  mcp_servers = [\"tollvane\"]\n"
    "\n"
    "Restart the daemon, then ask the agent \"what's my Tollvane balance?\": it invokes\n"
    "mcp_tollvane_tollvane_status.\n"
    "\n"
    "To gate the write tools, append these four patterns to the existing require_approval list of the\n"
    "[approval] section (do not add a second [approval] table):\n"
    "\n"
    "  \"mcp_tollvane_tollvane_seller_add_*\", \"mcp_tollvane_tollvane_seller_withdraw\",\n"
    "  \"mcp_tollvane_tollvane_admin_marketplace_set\", \"mcp_tollvane_tollvane_edge_remove\"\n"
    "\n"
    "They cover the 8 write tools and leave the 7 read tools ungated; a blanket pattern would also gate\n"
    "tollvane_status. The names are doubly prefixed because LibreFang names every MCP tool mcp_, the server\n"
    "name, an underscore and the tool name.\n"
    "\n"
    "require_approval only pauses for a human: trusted senders, hand-tagged agents and\n"
    "cache_approvals_per_session (true by default) switch it off. See LibreFang's documentation of MCP\n"
    "integrations: https://docs.librefang.ai/mcp\n";

// Takes head by value, so the caller's list stays untouched: head {"mcp", "add"}, command "x" and
// args {"mcp"} give {"mcp", "add", "x", "mcp"}.
Argv withArgs(Argv head, const std::string& command, const Argv& args) {
  head.push_back(command);
  head.insert(head.end(), args.begin(), args.end());
  return head;
}

// The sub-command lines that several clients share.
Argv addInUserScope(const std::string& server, const std::string& command, const Argv& args) {
  // MCPInstall may strip "--scope" and the word after it for a client that rejects the flag, so
  // the two must stay adjacent.
  return withArgs({"mcp", "add", "--scope", "user", server}, command, args);
}
Argv removeServer(const std::string& server) { return Argv{"mcp", "remove", server}; }
Argv listServers() { return Argv{"mcp", "list"}; }

// Built on the first call and constant afterwards, which keeps the pointers handed out by
// lookupClient valid. Keys must be lower case, since lookupClient lowers the name before
// searching, and Name doubles as the executable that is looked up and run.
const std::map<std::string, mcpClient>& table() {
  static const std::map<std::string, mcpClient> t = [] {
    std::map<std::string, mcpClient> m;
    m["claude"] = mcpClient{.Name = "claude",
                            .InstallHint = "Install Claude Code: https://docs.anthropic.com/en/docs/claude-code/setup",
                            .ConfigPath = "~/.claude.json",
                            .ConfigEnv = "CLAUDE_CONFIG_DIR",
                            .ConfigFile = ".claude.json",
                            .ManualSnippet = kJSONBlock,
                            .AddArgv = addInUserScope,
                            .RemoveArgv = removeServer,
                            .ListArgv = listServers,
                            .ProbeArgv =
                                [](const std::string& s) {
                                  // Asks about one server by name. The other clients have no
                                  // ProbeArgv, so probeClient falls back to reading their whole
                                  // list.
                                  return Argv{"mcp", "get", s};
                                },
                            .Description = "Claude Code (Anthropic)"};
    m["codex"] =
        mcpClient{.Name = "codex",
                  .InstallHint = "Install Codex CLI: https://github.com/openai/codex#installing-and-running-codex-cli",
                  .ConfigPath = "~/.codex/config.toml",
                  .ConfigEnv = "CODEX_HOME",
                  .ConfigFile = "config.toml",
                  .ManualSnippet = "[mcp_servers.tollvane]\ncommand = \"tollvane\"\nargs = [\"mcp\"]",
                  .AddArgv =
                      [](const std::string& s, const std::string& c, const Argv& a) {
                        // The "--" ends the client's own options, so words after it belong to the
                        // server command: {"mcp", "add", "tollvane", "--", "/bin/tollvane",
                        // "mcp"}.
                        return withArgs({"mcp", "add", s, "--"}, c, a);
                      },
                  .RemoveArgv = removeServer,
                  .ListArgv = listServers,
                  .Description = "Codex CLI (OpenAI ChatGPT subscription)"};
    m["gemini"] =
        mcpClient{.Name = "gemini",
                  .InstallHint = "Install Gemini CLI: https://github.com/google-gemini/gemini-cli#-installation",
                  .ConfigPath = "~/.gemini/settings.json",
                  .ConfigEnv = "GEMINI_CLI_HOME",
                  .ConfigFile = "settings.json",
                  .ManualSnippet = kJSONBlock,
                  .AddArgv = addInUserScope,
                  .RemoveArgv =
                      [](const std::string& s) {
                        // Names the same scope that addInUserScope registers in, so the removal
                        // looks where the entry was put.
                        return Argv{"mcp", "remove", "--scope", "user", s};
                      },
                  .ListArgv = listServers,
                  .Description = "Gemini CLI (Google)"};
    // AddArgv and RemoveArgv stay empty, and calling an empty std::function throws; callers must
    // test ManualOnly before using them. ListArgv is set, so the status command can still probe
    // this client.
    m["librefang"] =
        mcpClient{.Name = "librefang",
                  .InstallHint = "Install LibreFang: curl -fsSL https://librefang.ai/install.sh | sh",
                  .ConfigPath = "~/.librefang/config.toml",
                  .ConfigEnv = "LIBREFANG_HOME",
                  .ConfigFile = "config.toml",
                  .ManualSnippet =
                      "[[mcp_servers]]\nname = \"tollvane\"\ntransport = { type = \"stdio\", command = \"tollvane\", "
                      "args = [\"mcp\"] }\ntimeout_secs = 30\nenv = []",
                  .ListArgv = listServers,
                  .ManualOnly = true,
                  .PostInstallNote = kLibreFangNote,
                  .Description = "LibreFang Agent OS (daemon — prints config to paste)"};
    return m;
  }();
  return t;
}

}  // namespace

std::vector<std::string> clientNames() {
  std::vector<std::string> out;
  // The fixed head of the list keeps these three in front even if a later table entry sorts before
  // "claude".
  for (const char* first : {"claude", "codex", "gemini"})
    if (table().contains(first)) out.push_back(first);
  // Map order supplies the byte order of the rest, and the search in out prevents a name from
  // appearing twice.
  for (const auto& [name, _] : table())
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  return out;
}

base::Result<const mcpClient*> lookupClient(std::string_view name) {
  auto it = table().find(base::toLowerASCII(name));
  if (it == table().end()) {
    std::string names;
    // The separator is added only once names has text, giving "claude, codex, gemini, librefang".
    for (const auto& n : clientNames()) names += (names.empty() ? "" : ", ") + n;
    return base::errorf("unknown MCP client %q — supported: %s", {std::string(name), names});
  }
  return &it->second;
}

std::string clientConfigPath(const app::Context& ctx, const mcpClient& c) {
  // An empty variable counts as unset. With CODEX_HOME=/x the codex path is /x/config.toml;
  // without it, ~/.codex/config.toml, whose "~" is for display and is not expanded here.
  if (auto dir = ctx.env.get(c.ConfigEnv); dir && !dir->empty())
    return (std::filesystem::path(*dir) / c.ConfigFile).string();
  return c.ConfigPath;
}

std::string manualInstallText(const app::Context& ctx, const mcpClient& c) {
  std::string s = base::goSprintf("%s registers MCP servers in its own config file; there is no add\n", {c.Name}) +
                  "command that takes a server command, so nothing is written for you.\n\n" +
                  base::goSprintf("Add this block to %s:\n\n", {clientConfigPath(ctx, c)}) + c.ManualSnippet + "\n";
  // The note ends in a line break of its own; trimming first leaves exactly one at the end.
  if (!c.PostInstallNote.empty()) s += "\n" + tollvane::mcp::trimTrailingNewlines(c.PostInstallNote) + "\n";
  return s;
}

// The wording speaks of [[mcp_servers]] blocks, agent allowlists and a daemon, so it fits the one
// ManualOnly client in the table. Another such client would need its own text.
std::string manualUninstallText(const app::Context& ctx, const mcpClient& c) {
  const std::string path = clientConfigPath(ctx, c);
  return base::goSprintf("%s registrations are hand-edited, so nothing was removed for you.\n\n", {c.Name}) +
         base::goSprintf(
             "Delete the [[mcp_servers]] block whose name is \"tollvane\" from %s, drop \"tollvane\" from any\n"
             "agent's mcp_servers allowlist, and restart the daemon.\n\n",
             {path}) +
         base::goSprintf("%s can also do the first step for you, and hot-reloads a running daemon:\n\n", {c.Name}) +
         base::goSprintf("  %s mcp remove tollvane\n\n", {c.Name}) +
         base::goSprintf("Note that it rewrites %s and drops any comments in that\n", {path}) +
         "file. Delete the block by hand if you keep comments there.\n";
}

// The text is lowered first, so the phrases must be written in lower case. A match makes
// MCPInstall try again without --scope.
bool looksLikeUnknownFlag(std::string_view text) {
  const std::string l = base::toLowerASCII(text);
  for (const char* p :
       {"unknown flag", "unknown option", "unrecognized", "flag provided but not defined", "invalid option"})
    if (contains(l, p)) return true;
  return false;
}

bool isAlreadyRegistered(std::string_view text) {
  const std::string l = base::toLowerASCII(text);
  return contains(l, "already exists") || contains(l, "already configured");
}

bool isNotRegistered(std::string_view output) {
  const std::string l = base::toLowerASCII(output);
  // The first two phrases below carry no server name, so this test keeps a message about a
  // different server from counting as ours.
  if (!contains(l, "tollvane")) return false;
  for (const char* p :
       {"no mcp server named", "no mcp server found with name", "server \"tollvane\" not found",
        "server 'tollvane' not found", "\"tollvane\" is not configured", "'tollvane' is not configured"})
    if (contains(l, p)) return true;
  return false;
}

// Accepts a single phrase where isNotRegistered accepts several, because probeClient uses it to
// turn a failed run into a definite "not registered"; other failures must stay failures.
bool targetedProbeNotRegistered(std::string_view output) {
  const std::string l = base::toLowerASCII(output);
  return contains(l, "tollvane") && contains(l, "no mcp server named");
}

// Looks for the name only at the start of a line, or right after a status mark. "tollvane:
// /bin/tollvane mcp" and "✓ tollvane: ok" match; "other: tollvane mcp" does not, since there the
// word is part of another server's command. The comparison is exact, so "tollvane-dev" does not
// match either.
bool listOutputHasServer(std::string_view output, std::string_view server) {
  const auto stripColon = [](std::string f) {
    if (!f.empty() && f.back() == ':') f.pop_back();
    return f;
  };
  // True when the word consists of status marks and nothing else: "✓" passes, "✓x" fails on the
  // "x". Each mark takes several bytes in UTF-8, hence removal by m.size().
  const auto onlyMarks = [](std::string_view f) {
    if (f.empty()) return false;
    while (!f.empty()) {
      bool hit = false;
      for (std::string_view m : {"○", "●", "✓", "✗"})
        if (f.starts_with(m)) {
          f.remove_prefix(m.size());
          hit = true;
        }
      if (!hit) return false;
    }
    return true;
  };
  std::istringstream lines{std::string(output)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(cliout::Sanitize(line));
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    if (fields.empty()) continue;
    if (stripColon(fields[0]) == server) return true;
    if (fields.size() >= 2 && onlyMarks(fields[0]) && stripColon(fields[1]) == server) return true;
  }
  return false;
}

// Failures come back in out.error, not as a separate result. If the process cannot be started,
// status keeps its 0, so callers must test error rather than status.
ClientRun runClient(app::ProcessRunner& procs, const tools::LaunchEnv& env, const std::string& name, const Argv& args,
                    std::optional<std::chrono::milliseconds> limit) {
  const tools::ExecLookup found = tools::LookupExecName(name, env);
  platform::SpawnOptions opt;
  // An executable that was not found is still tried under its plain name, leaving the spawn to
  // report the error.
  opt.argv = {found.found ? found.path : name};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  if (!found.env.empty()) opt.env = found.env;
  // With no input attached, a client that asks a question reads end of file instead of waiting on
  // the user's terminal.
  opt.in = platform::Stdio::Null;
  ClientRun out;
  auto r = procs.run(opt, limit);
  if (!r.ok()) {
    out.error = r.error();
    return out;
  }
  // The captured text is kept for failed runs too, because the matchers decide from it what the
  // failure means.
  out.out = std::move(r->out);
  out.err = std::move(r->err);
  out.status = r->status.shellStatus();
  out.timedOut = r->timedOut;
  // The timeout is tested first, so a run that was cut off reports "timed out" whatever its
  // status.
  if (r->timedOut) out.error = base::Error::New("timed out");
  else if (out.status != 0) out.error = base::errorf("exit status %d", {out.status});
  return out;
}

Probe probeClient(app::ProcessRunner& procs, const tools::LaunchEnv& env, const mcpClient& c,
                  std::chrono::milliseconds limit) {
  if (!tools::LookupExecName(c.Name, env).found) return Probe::NotOnPath;
  if (!c.ProbeArgv && !c.ListArgv) return Probe::Failed;
  const bool targeted = static_cast<bool>(c.ProbeArgv);
  const Argv args = targeted ? c.ProbeArgv(std::string(kServerName)) : c.ListArgv();
  const ClientRun r = runClient(procs, env, c.Name, args, limit);
  const std::string both = r.out + r.err;
  // Exit status 0 alone proves nothing, as a list without the server can succeed as well; the
  // output decides.
  if (!r.error) return listOutputHasServer(both, kServerName) ? Probe::Registered : Probe::NotRegistered;
  // Only a by-name probe that ran to its end may turn an error into NotRegistered. A failed list
  // or a timeout says nothing about the server, so it stays Failed.
  if (targeted && !r.timedOut && targetedProbeNotRegistered(both)) return Probe::NotRegistered;
  return Probe::Failed;
}

}  // namespace tollvane::cmd::mcpclients
