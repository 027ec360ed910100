// The built-in catalogue of the 31 AI clients ("targets") the app knows: how
// each one is recognised on the machine, what the app offers for it, the API
// family it speaks and whether the app supports it. The table is part of the
// program; it is never read from or written to a file. Every enum's names are
// wire names: they appear in list_targets and are the only accepted values of
// the `client`, `installer` and `agent` command arguments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tollvane::desktop::targets {

using base::ojson;

// In each enum that has a name table below, the numeric value is the index into that table.
// Inserting or moving an enumerator therefore means making the same change in the table, or names
// silently shift to their neighbours.
enum class TargetPlatform : std::uint8_t { Windows, MacOS, Linux };
enum class ProtocolFamily : std::uint8_t {
  Anthropic,
  OpenAiResponses,
  OpenAiCompatible,
  CherryStudioImport,
  VscodeExtension,
  OfficialIntegration,
  ClosedVendor,
};
enum class SupportState : std::uint8_t { Supported, Template, Unsupported };
// OtherPlatform: the client has no build for the running system.
enum class UnsupportedReason : std::uint8_t { NoCustomModelEndpoint, ComingSoon, OtherPlatform };
enum class DesktopClient : std::uint8_t { Codex, Claude, Continue };
enum class DesktopInstaller : std::uint8_t { Chatbox, LobeHub, ClaudeDesktop, CodexDesktop };
// Both values also exist in CliTool under the same wire names, but as separate types: the "pi_web"
// row carries a web agent action, not a command-line one.
enum class WebAgent : std::uint8_t { DeepseekHarness, PiWeb };
enum class ProviderImportClient : std::uint8_t { CherryStudio, Chatbox };
enum class DeepLinkAdapter : std::uint8_t { Vscode };
// The command-line tools `tollvane use` launches, in their wire order.
enum class CliTool : std::uint8_t {
  Claude,
  Codex,
  Opencode,
  Aider,
  Goose,
  Crush,
  Cline,
  Openclaw,
  Continue,
  Kilo,
  Pi,
  PiWeb,
  Vibe,
  Copilot,
  Droid,
  Openhands,
  Forge,
  Grok,
  QwenCode,
  KimiCode,
  Hermes,
  Librefang,
  OpenWebui,
  DeepseekHarness,
};

// Wire names, indexed by the enum's value.
inline constexpr std::array<std::string_view, 3> kTargetPlatformNames = {"windows", "macos", "linux"};
// The array size is written out, so too many names fail to compile, but too few leave empty names
// at the end. Change it together with the number of enumerators.
inline constexpr std::array<std::string_view, 7> kProtocolFamilyNames = {
    "anthropic",        "open_ai_responses",    "open_ai_compatible", "cherry_studio_import",
    "vscode_extension", "official_integration", "closed_vendor"};
inline constexpr std::array<std::string_view, 3> kSupportStateNames = {"supported", "template", "unsupported"};
inline constexpr std::array<std::string_view, 3> kUnsupportedReasonNames = {"no_custom_model_endpoint", "coming_soon",
                                                                            "other_platform"};
inline constexpr std::array<std::string_view, 3> kDesktopClientNames = {"codex", "claude", "continue"};
// Wire names are unique only within one table: "chatbox" is both an installer and an import
// client, so a name has to be read with the reader of its own enum.
inline constexpr std::array<std::string_view, 4> kDesktopInstallerNames = {"chatbox", "lobe_hub", "claude_desktop",
                                                                           "codex_desktop"};
inline constexpr std::array<std::string_view, 2> kWebAgentNames = {"deepseek_harness", "pi_web"};
inline constexpr std::array<std::string_view, 2> kProviderImportClientNames = {"cherry_studio", "chatbox"};
// The length of this table also serves as the number of tools in `cli_tools_except`, so a tool
// without a name here would be missing from that function's result.
inline constexpr std::array<std::string_view, 24> kCliToolNames = {
    "claude",   "codex", "opencode",  "aider",     "goose",  "crush",     "cline",      "openclaw",
    "continue", "kilo",  "pi",        "pi_web",    "vibe",   "copilot",   "droid",      "openhands",
    "forge",    "grok",  "qwen_code", "kimi_code", "hermes", "librefang", "open_webui", "deepseek_harness"};
inline constexpr std::array<std::string_view, 9> kTargetActionKindNames = {
    "cli",      "web_agent", "desktop_config", "deep_link", "provider_import", "manual_provider",
    "template", "guide",     "unsupported"};

// Indexes without a bounds check, so the value must be a declared enumerator and the table must be
// the one for its enum. The view returned points at a string literal and never expires.
template <class E, std::size_t N>
constexpr std::string_view wire_name(const std::array<std::string_view, N>& names, E value) {
  return names[static_cast<std::size_t>(value)];
}
// The command-line tools less the given ones, in declaration order.
template <std::size_t K>
constexpr std::array<CliTool, kCliToolNames.size() - K> cli_tools_except(const std::array<CliTool, K>& left_out) {
  // The size assumes that every entry of `left_out` is a different tool: leaving out 2 of 24 gives
  // exactly 22 slots.
  std::array<CliTool, kCliToolNames.size() - K> out{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kCliToolNames.size(); ++i) {
    bool kept = true;
    // Compares with the whole exclusion list; one match is enough to drop the tool, and the order
    // of that list does not matter.
    for (auto t : left_out) kept = kept && t != static_cast<CliTool>(i);
    if (kept) {
      // With one tool listed twice, K is 2 but 23 tools are kept for 22 slots, and the last of
      // them lands here. In a constant expression the throw is a compile error; in a call at run
      // time it is an exception.
      if (n == out.size()) throw "a tool to leave out is listed twice";
      out[n++] = static_cast<CliTool>(i);
    }
  }
  return out;
}
// Overloads, so the argument's type picks the table. They are defined out of line and cannot be
// used in constant expressions; `wire_name` can.
std::string_view name_of(TargetPlatform v);
std::string_view name_of(ProtocolFamily v);
std::string_view name_of(SupportState v);
std::string_view name_of(UnsupportedReason v);
std::string_view name_of(DesktopClient v);
std::string_view name_of(DesktopInstaller v);
std::string_view name_of(WebAgent v);
std::string_view name_of(ProviderImportClient v);
std::string_view name_of(CliTool v);

// Command-argument readers: the exact, case-sensitive wire name, or nothing.
std::optional<DesktopClient> read_desktop_client(std::string_view text);
std::optional<DesktopInstaller> read_desktop_installer(std::string_view text);
std::optional<WebAgent> read_web_agent(std::string_view text);
// The accepted values in declaration order, for the command table.
template <std::size_t N>
std::vector<std::string> wire_names(const std::array<std::string_view, N>& names) {
  // Copies the views into owned strings; an enum value stays the index of its name in the result.
  return {names.begin(), names.end()};
}

// Selects which members of TargetAction count and which keys `target_action_json` writes. A new
// kind needs a name at the same index in kTargetActionKindNames and a case in that function.
enum class TargetActionKind : std::uint8_t {
  Cli,
  WebAgent,
  DesktopConfig,
  DeepLink,
  ProviderImport,
  ManualProvider,
  Template,
  Guide,
  Unsupported,
};

// A tagged union kept as plain fields so the table stays constexpr; only the
// members of `kind` mean anything.
struct TargetAction {
  TargetActionKind kind = TargetActionKind::Template;
  // Members not used by the kind hold the enum's zero value, which looks like real data: a guide
  // action has `tool` equal to CliTool::Claude. Test `kind` before reading any of them.
  CliTool tool{};
  WebAgent agent{};
  DesktopClient client{};
  std::optional<DesktopInstaller> installer;  // desktop_config (optional), manual_provider (always set)
  DeepLinkAdapter adapter{};
  ProviderImportClient import_client{};
  // A view, not a copy: the text passed to `guide` has to outlive the action, as a string literal
  // does.
  std::string_view slug;
  UnsupportedReason reason{};

  // The factories set the kind together with the members that belong to it, so the two cannot
  // disagree. Designated initialisers must follow the declaration order of the fields, so
  // reordering the fields breaks these lines.
  static constexpr TargetAction cli(CliTool t) { return {.kind = TargetActionKind::Cli, .tool = t}; }
  static constexpr TargetAction web_agent(WebAgent a) { return {.kind = TargetActionKind::WebAgent, .agent = a}; }
  // The installer is passed explicitly even when there is none: the "continue" row gives
  // std::nullopt, which becomes null in JSON.
  static constexpr TargetAction desktop_config(DesktopClient c, std::optional<DesktopInstaller> i) {
    return {.kind = TargetActionKind::DesktopConfig, .client = c, .installer = i};
  }
  // Leaves `adapter` at its default, which is Vscode, the only value of that enum.
  static constexpr TargetAction deep_link() { return {.kind = TargetActionKind::DeepLink}; }
  static constexpr TargetAction provider_import(ProviderImportClient c) {
    return {.kind = TargetActionKind::ProviderImport, .import_client = c};
  }
  // Takes a plain value where `desktop_config` takes an optional one, which is how this kind
  // always has an installer.
  static constexpr TargetAction manual_provider(DesktopInstaller i) {
    return {.kind = TargetActionKind::ManualProvider, .installer = i};
  }
  static constexpr TargetAction template_() { return {.kind = TargetActionKind::Template}; }
  static constexpr TargetAction guide(std::string_view s) { return {.kind = TargetActionKind::Guide, .slug = s}; }
  static constexpr TargetAction unsupported(UnsupportedReason r) {
    return {.kind = TargetActionKind::Unsupported, .reason = r};
  }
};

// {"kind": …, then the variant's members}; an absent desktop_config
// installer is written null.
ojson target_action_json(const TargetAction& a);

enum class DetectionRuleKind : std::uint8_t {
  PathBinary,        // executable name, searched in the row's folder list
  PlatformBinary,    // the same, only on `platform`
  HomeFile,          // path relative to the home folder
  HomeDirPrefix,     // folder relative to home; entries starting with `qualifier`
  MacBundle,         // bundle name; `qualifier` is its bundle identifier (macOS)
  LocalAppDataFile,  // relative to LOCALAPPDATA (Windows)
  AppDataFile,       // relative to APPDATA (Windows)
  ProgramFilesFile,  // relative to each Program Files folder (Windows)
  AppPaths,          // executable name registered under App Paths (Windows)
  StorePackage,      // package folder-name prefix under LOCALAPPDATA\Packages (Windows)
  AbsolutePath,      // an absolute path (Linux)
};

// One way of finding a client. The kind decides what `name` is relative to and whether `qualifier`
// and `platform` are used; build rules with the helpers in `catalogue_rows`, which fill in only
// the fields their kind needs.
struct DetectionRule {
  DetectionRuleKind kind{};
  std::string_view name;
  std::string_view qualifier;
  // Meaningful for PlatformBinary only. The other kinds leave it at the zero value, which is
  // Windows, so it must not be taken as a restriction on them.
  TargetPlatform platform{};
};

// Small fixed-capacity lists, so that a row is one constexpr value.
template <class T, std::size_t N>
struct FixedList {
  // All N slots exist from the start; those from `count` onwards hold default values that are not
  // part of the list.
  std::array<T, N> items{};
  std::size_t count = 0;
  constexpr FixedList() = default;
  // The length is not tested against N. In a constant expression, as in the catalogue, one element
  // too many writes past the array and stops the compilation; a list built at run time has no such
  // guard.
  constexpr FixedList(std::initializer_list<T> l) {
    for (const T& v : l) items[count++] = v;
  }
  constexpr const T* begin() const { return items.data(); }
  // Ends after the used slots, not after the capacity, so a range-for over a list of 2 in 3 slots
  // visits 2 elements.
  constexpr const T* end() const { return items.data() + count; }
  constexpr std::size_t size() const { return count; }
  constexpr bool empty() const { return count == 0; }
  // The index has to be below `size()`; between there and N it yields a default value instead of
  // an error.
  constexpr const T& operator[](std::size_t i) const { return items[i]; }
};

// One row of the catalogue. It is a plain aggregate initialised by position in `cli` and `row`, so
// changing the order of these fields means changing both helpers.
struct TargetSpec {
  // The key for `find_target` and part of the label key. It differs from the wire name of the tool
  // in many rows: "claude_code" launches the tool named "claude".
  std::string_view id;
  FixedList<TargetPlatform, 3> platforms;
  // Room for ten rules, which the "cherry_studio" row fills completely. An eleventh means raising
  // the capacity here and in the parameters of `cli` and `row`.
  FixedList<DetectionRule, 10> rules;
  TargetAction action;
  ProtocolFamily protocol_family{};
  SupportState support_state{};

  // "targets." + id + ".name"
  std::string label_key() const;
  // Looks only at the row's own platform list: for "codex_desktop", which lists Windows and macOS,
  // Linux gives false. Platforms named in the rules play no part.
  constexpr bool runs_on(TargetPlatform p) const {
    for (auto q : platforms)
      if (q == p) return true;
    return false;
  }
};

namespace catalogue_rows {

using K = DetectionRuleKind;
using P = TargetPlatform;
using T = CliTool;

constexpr DetectionRule path(std::string_view n) { return {K::PathBinary, n, {}, {}}; }
// Suits a name that should count on one system only, such as "code" on Linux beside "code.exe" on
// Windows in the "vscode" row.
constexpr DetectionRule on(P p, std::string_view n) { return {K::PlatformBinary, n, {}, p}; }
constexpr DetectionRule home(std::string_view n) { return {K::HomeFile, n, {}, {}}; }
// The second argument is only the start of an entry's name, so "continue.continue-" covers the
// extension whatever follows the hyphen.
constexpr DetectionRule home_prefix(std::string_view n, std::string_view q) { return {K::HomeDirPrefix, n, q, {}}; }
// Name and identifier are given together because neither has to be unique in a row:
// "codex_desktop" lists two bundle names with one identifier.
constexpr DetectionRule bundle(std::string_view n, std::string_view id) { return {K::MacBundle, n, id, {}}; }
constexpr DetectionRule local_app_data(std::string_view n) { return {K::LocalAppDataFile, n, {}, {}}; }
// Mostly used for "npm/….cmd", since npm on Windows puts the launchers of globally installed
// packages in that folder by default.
constexpr DetectionRule app_data(std::string_view n) { return {K::AppDataFile, n, {}, {}}; }
constexpr DetectionRule program_files(std::string_view n) { return {K::ProgramFilesFile, n, {}, {}}; }
constexpr DetectionRule app_paths(std::string_view n) { return {K::AppPaths, n, {}, {}}; }
// The trailing underscore in the rows' prefixes matters: Windows places one after the package
// name, so "Claude_" does not match a package whose name merely begins with "Claude".
constexpr DetectionRule store(std::string_view n) { return {K::StorePackage, n, {}, {}}; }
constexpr DetectionRule absolute(std::string_view n) { return {K::AbsolutePath, n, {}, {}}; }

inline constexpr FixedList<P, 3> kEverywhere = {P::Windows, P::MacOS, P::Linux};
// Fills two of the three slots; the unused third holds the zero value, Windows, and is not reached
// by iteration.
inline constexpr FixedList<P, 3> kDesktopOnly = {P::Windows, P::MacOS};

// Short form for a tool that is launched from the command line: it fixes all three platforms and
// full support, so a row that differs in either has to use `row`.
constexpr TargetSpec cli(std::string_view id, T tool, ProtocolFamily f, FixedList<DetectionRule, 10> rules) {
  return {id, kEverywhere, rules, TargetAction::cli(tool), f, SupportState::Supported};
}
// Action and support state are independent arguments and nothing compares them. A row with an
// `unsupported` action must also pass SupportState::Unsupported, as "lobe_hub" does, or the
// default marks it as supported.
constexpr TargetSpec row(std::string_view id, FixedList<P, 3> platforms, TargetAction a, ProtocolFamily f,
                         FixedList<DetectionRule, 10> rules, SupportState s = SupportState::Supported) {
  return {id, platforms, rules, a, f, s};
}

using F = ProtocolFamily;
inline constexpr F kCompat = F::OpenAiCompatible;

}  // namespace catalogue_rows

// The catalogue, in its fixed order. Rows are looked up by exact id.
inline constexpr std::array<TargetSpec, 31> kCatalogue = [] {
  using namespace catalogue_rows;
  // The order written here is the order in which iteration sees the rows. A row beyond the stated
  // 31 does not compile, and a missing one leaves an empty id that the static_assert in
  // catalogue.cpp rejects; so adding a client means raising the number here and in the declaration
  // above.
  return std::array<TargetSpec, 31>{{
      cli("claude_code", T::Claude, F::Anthropic,
          {path("claude"), path("claude.exe"), home(".local/bin/claude"), home(".local/bin/claude.exe")}),
      cli("codex_cli", T::Codex, F::OpenAiResponses,
          {path("codex"), path("codex.exe"), path("codex.cmd"), home(".npm-global/bin/codex"), home(".volta/bin/codex"),
           app_data("npm/codex.cmd")}),
      row("codex_desktop", kDesktopOnly,
          TargetAction::desktop_config(DesktopClient::Codex, DesktopInstaller::CodexDesktop), F::OpenAiResponses,
          {bundle("Codex.app", "com.openai.codex"), bundle("ChatGPT.app", "com.openai.codex"), app_paths("Codex.exe"),
           local_app_data("Programs/Codex/Codex.exe"), local_app_data("Codex/Codex.exe"),
           local_app_data("Microsoft/WindowsApps/ChatGPT.exe"), on(P::Windows, "ChatGPT.exe"), store("OpenAI.Codex_")}),
      cli("opencode", T::Opencode, kCompat,
          {path("opencode"), path("opencode.exe"), path("opencode.cmd"), home(".opencode/bin/opencode"),
           home(".opencode/bin/opencode.exe"), home(".local/bin/opencode"), app_data("npm/opencode.cmd")}),
      cli("aider", T::Aider, kCompat,
          {path("aider"), path("aider.exe"), home(".local/bin/aider"), home(".local/bin/aider.exe")}),
      cli("goose_cli", T::Goose, kCompat,
          {path("goose"), path("goose.exe"), home(".local/bin/goose"), home(".local/bin/goose.exe")}),
      cli("crush_cli", T::Crush, kCompat,
          {path("crush"), path("crush.exe"), path("crush.cmd"), app_data("npm/crush.cmd")}),
      // The Cline command-line tool installs itself as "clite".
      cli("cline_cli", T::Cline, kCompat,
          {path("clite"), path("clite.exe"), path("clite.cmd"), app_data("npm/clite.cmd")}),
      cli("continue_cli", T::Continue, kCompat, {path("cn"), path("cn.cmd"), app_data("npm/cn.cmd")}),
      cli("kilo_cli", T::Kilo, kCompat, {path("kilo"), path("kilo.cmd"), app_data("npm/kilo.cmd")}),
      cli("pi_cli", T::Pi, kCompat, {path("pi"), path("pi.cmd"), app_data("npm/pi.cmd")}),
      row("pi_web", kEverywhere, TargetAction::web_agent(WebAgent::PiWeb), kCompat,
          {path("pi-web"), path("pi-web.cmd"), app_data("npm/pi-web.cmd")}),
      cli("vibe_cli", T::Vibe, kCompat,
          {path("vibe"), path("vibe.exe"), home(".local/bin/vibe"), home(".local/bin/vibe.exe")}),
      cli("copilot_cli", T::Copilot, kCompat, {path("copilot"), path("copilot.cmd"), app_data("npm/copilot.cmd")}),
      cli("droid_cli", T::Droid, kCompat, {path("droid"), path("droid.cmd"), app_data("npm/droid.cmd")}),
      cli("openhands_cli", T::Openhands, kCompat,
          {path("openhands"), path("openhands.exe"), home(".local/bin/openhands"), home(".local/bin/openhands.exe")}),
      cli("forge_cli", T::Forge, kCompat,
          {path("forge"), path("forge.exe"), home(".local/bin/forge"), home(".local/bin/forge.exe"),
           local_app_data("Programs/Forge/forge.exe")}),
      cli("grok_cli", T::Grok, kCompat,
          {path("grok"), path("grok.exe"), path("grok.cmd"), home(".npm-global/bin/grok"), app_data("npm/grok.cmd")}),
      cli("qwen_code", T::QwenCode, kCompat,
          {path("qwen"), path("qwen.exe"), path("qwen.cmd"), home(".npm-global/bin/qwen"), app_data("npm/qwen.cmd")}),
      cli("kimi_code", T::KimiCode, kCompat,
          {path("kimi"), path("kimi.exe"), path("kimi.cmd"), home(".npm-global/bin/kimi"), app_data("npm/kimi.cmd")}),
      row("cherry_studio", kEverywhere, TargetAction::provider_import(ProviderImportClient::CherryStudio),
          F::CherryStudioImport,
          {bundle("Cherry Studio.app", "com.kangfenmao.CherryStudio"), app_paths("CherryStudio.exe"),
           app_paths("Cherry Studio.exe"), local_app_data("Programs/Cherry Studio/Cherry Studio.exe"),
           program_files("Cherry Studio/Cherry Studio.exe"), absolute("/opt/CherryStudio/cherry-studio"),
           absolute("/usr/bin/cherrystudio"), on(P::Linux, "cherrystudio"), on(P::Linux, "cherry-studio"),
           on(P::Windows, "CherryStudio.exe")}),
      row("vscode", kEverywhere, TargetAction::deep_link(), F::VscodeExtension,
          {bundle("Visual Studio Code.app", "com.microsoft.VSCode"), app_paths("Code.exe"),
           local_app_data("Programs/Microsoft VS Code/Code.exe"), program_files("Microsoft VS Code/Code.exe"),
           absolute("/usr/bin/code"), absolute("/snap/bin/code"), on(P::Linux, "code"), on(P::Windows, "code.exe"),
           on(P::Windows, "code.cmd")}),
      row("chatbox", kEverywhere, TargetAction::provider_import(ProviderImportClient::Chatbox), kCompat,
          {bundle("Chatbox.app", "xyz.chatboxapp.app"), app_paths("Chatbox.exe"),
           local_app_data("Programs/Chatbox/Chatbox.exe"), on(P::Linux, "chatbox"), on(P::Windows, "chatbox.exe")}),
      row("lobe_hub", kEverywhere, TargetAction::unsupported(UnsupportedReason::ComingSoon), kCompat,
          {bundle("LobeHub.app", "com.lobehub.lobehub-desktop"), app_paths("LobeHub.exe"),
           local_app_data("Programs/LobeHub/LobeHub.exe"), program_files("LobeHub/LobeHub.exe"),
           absolute("/usr/bin/lobehub-desktop"), absolute("/opt/LobeHub/lobehub-desktop"),
           on(P::Linux, "lobehub-desktop")},
          SupportState::Unsupported),
      row("continue", kEverywhere, TargetAction::desktop_config(DesktopClient::Continue, std::nullopt), kCompat,
          {home_prefix(".vscode/extensions", "continue.continue-"),
           home_prefix(".vscode-insiders/extensions", "continue.continue-")}),
      cli("open_webui", T::OpenWebui, kCompat,
          {path("open-webui"), path("open-webui.exe"), home(".local/bin/open-webui"),
           home(".local/bin/open-webui.exe")}),
      row("deepseek_harness", kEverywhere, TargetAction::web_agent(WebAgent::DeepseekHarness), kCompat,
          {path("dsh"), path("dsh.cmd"), path("dsh.exe"), home(".local/bin/dsh"), home(".local/bin/dsh.exe"),
           app_data("npm/dsh.cmd")}),
      cli("hermes_agent", T::Hermes, kCompat,
          {path("hermes"), path("hermes-agent"), home(".local/bin/hermes"), home(".hermes/bin/hermes"),
           local_app_data("hermes/bin/hermes.exe"), local_app_data("hermes/hermes-agent/bin/hermes.exe")}),
      cli("openclaw", T::Openclaw, kCompat, {path("openclaw"), path("openclaw.cmd"), app_data("npm/openclaw.cmd")}),
      cli("librefang", T::Librefang, F::OfficialIntegration,
          {path("librefang"), path("librefang.exe"), home(".librefang/bin/librefang"),
           home(".librefang/bin/librefang.exe")}),
      row("claude_desktop", kDesktopOnly,
          TargetAction::desktop_config(DesktopClient::Claude, DesktopInstaller::ClaudeDesktop), F::Anthropic,
          {bundle("Claude.app", "com.anthropic.claudefordesktop"), app_paths("Claude.exe"),
           local_app_data("Claude/Claude.exe"), local_app_data("Programs/Claude/Claude.exe"), store("Claude_")}),
  }};
}();

// The row with exactly this id.
const TargetSpec* find_target(std::string_view id);

}  // namespace tollvane::desktop::targets
