// The bridge contract: every command the page may call, with the argument
// keys it sends, whether the body runs on the UI thread or as a task, and
// which windows may call it; and every event the native side sends to a
// page. This table is the one list: the dispatcher takes its commands and
// argument readers from it, the permission context its grants, and the front
// end's wrapper table is checked against the JSON form of it
// (`bridge_contract`) by a test of the front end.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

namespace tollvane::desktop {

enum class Runs { UI, Task };

// The JSON form an argument is read in (the dispatcher maps each to its
// reader).
enum class ArgForm {
  Text,                  // a string
  OptText,               // a string, null or absent
  OptNumber,             // a number, null or absent
  DesktopClient,         // one of the desktop clients
  DesktopInstaller,      // one of the installers
  ProviderImportClient,  // one of the import clients
  WebAgent,              // one of the web agents
  CliTool,               // one of the command-line tools
  ChatRequest,           // the diagnostics chat request record
  BenchmarkRequest,      // the benchmark request record
  SpendDays,             // a list of spend days
  SpendCurrency,         // the display currency record
  Channel,               // the page's per-call channel handle
};

struct ArgSpec {
  std::string_view name;  // snake_case, as the body reads it; the page sends it in camelCase
  ArgForm type = ArgForm::Text;
};

inline constexpr std::size_t kMaxCommandArgs = 4;

struct CommandRow {
  std::string_view name;
  Runs runs = Runs::Task;
  std::array<ArgSpec, kMaxCommandArgs> argSlots{};  // in reading order; unused slots have no name
  std::size_t argCount = 0;
  bool popover = false;  // the menu-bar popover window may call it too (the main window may call every command)

  constexpr std::span<const ArgSpec> args() const { return {argSlots.data(), argCount}; }
};

namespace command_rows {

constexpr CommandRow row(std::string_view name, Runs runs, std::initializer_list<ArgSpec> args, bool popover) {
  if (args.size() > kMaxCommandArgs) throw "more arguments than a row holds";
  CommandRow r{name, runs, {}, args.size(), popover};
  std::copy(args.begin(), args.end(), r.argSlots.begin());
  return r;
}
constexpr CommandRow task(std::string_view name, std::initializer_list<ArgSpec> args = {}) {
  return row(name, Runs::Task, args, false);
}
constexpr CommandRow ui(std::string_view name, std::initializer_list<ArgSpec> args = {}) {
  return row(name, Runs::UI, args, false);
}
// A UI command that the menu-bar popover may call too.
constexpr CommandRow popoverUi(std::string_view name) { return row(name, Runs::UI, {}, true); }

inline constexpr std::array kCommandTable{
    task("auth_status"),
    task("auth_logout"),
    task("auth_login_start", {{"api_base", ArgForm::OptText}}),
    ui("auth_login_cancel"),
    task("account_avatar"),
    task("account_balance"),
    task("account_overview"),
    task("account_referral"),
    task("exchange_rates", {{"api_base", ArgForm::OptText}}),
    task("diagnostic_chat", {{"request", ArgForm::ChatRequest}}),
    task("diagnostic_chat_stream", {{"request", ArgForm::ChatRequest}, {"on_event", ArgForm::Channel}}),
    task("send_feedback", {{"kind"}, {"content"}, {"contact"}, {"page"}}),
    task("update_release_notes", {{"version"}, {"language"}}),
    task("vscode_handoff_start"),
    task("desktop_configure", {{"client", ArgForm::DesktopClient}}),
    task("desktop_client_install", {{"installer", ArgForm::DesktopInstaller}}),
    task("target_diagnostics", {{"target_id"}, {"language"}}),
    task("diagnose_target", {{"target_id"}, {"terminal_id", ArgForm::OptText}}),
    task("provider_import_open", {{"client", ArgForm::ProviderImportClient}, {"consent_token"}}),
    task("web_agent_open", {{"agent", ArgForm::WebAgent}}),
    task("install_web_agent",
         {{"agent", ArgForm::WebAgent}, {"terminal_id", ArgForm::OptText}, {"language", ArgForm::OptText}}),
    task("pick_project_directory", {{"default_directory", ArgForm::OptText}}),
    task("install_cli_tool",
         {{"tool", ArgForm::CliTool}, {"terminal_id", ArgForm::OptText}, {"language", ArgForm::OptText}}),
    task("configure_and_open_cli", {{"tool", ArgForm::CliTool},
                                    {"working_directory", ArgForm::OptText},
                                    {"terminal_id", ArgForm::OptText},
                                    {"language", ArgForm::OptText}}),
    task("install_terminal", {{"terminal_id"}}),
    task("benchmark_upload", {{"run_id"}}),
    task("benchmark_catalog"),
    task("benchmark_run", {{"request", ArgForm::BenchmarkRequest}}),
    ui("list_targets"),
    ui("open_installed_target", {{"target_id"}}),
    ui("desktop_open", {{"client", ArgForm::DesktopClient}}),
    ui("provider_import_consent_create", {{"client", ArgForm::ProviderImportClient}}),
    ui("computer_use_permissions"),
    ui("list_terminals"),
    ui("benchmark_cancel"),
    ui("active_cli_sessions"),
    ui("menu_bar_spend_update", {{"days", ArgForm::SpendDays},
                                 {"balance_usd", ArgForm::OptNumber},
                                 {"locale"},
                                 {"currency", ArgForm::SpendCurrency}}),
    popoverUi("menu_bar_spend_snapshot"),
    popoverUi("menu_bar_main_window_open"),
    popoverUi("menu_bar_quit"),
    ui("relaunch_for_update"),
    ui("update_relaunch_notice"),
};

// Commands of the shell's own components that run as bodies of the app:
// the self-updater's check and install, which wait on the network and so run
// as tasks, and the release of the update handle a check gave out. Their keys
// are the components' ("plugin:<component>|<operation>"), their grants the
// components' (permissions.h), and they are no part of the bridge contract.
inline constexpr std::array kComponentCommandTable{
    task("plugin:updater|check", {{"timeout", ArgForm::OptNumber}}),
    task("plugin:updater|download_and_install", {{"rid", ArgForm::OptNumber}, {"on_event", ArgForm::Channel}}),
    ui("plugin:resources|close", {{"rid", ArgForm::OptNumber}}),
};

}  // namespace command_rows

using command_rows::kCommandTable;
using command_rows::kComponentCommandTable;

struct EventRow {
  std::string_view name;
  std::string_view window;  // the label of the window it is sent to
};

inline constexpr EventRow kAuthEventRow{"auth://event", "main"};
inline constexpr EventRow kBenchmarkProgressRow{"benchmark://progress", "main"};
inline constexpr EventRow kMenuBarSpendRow{"menu-bar-spend", "menu-bar-popover"};
// How a tool's installation or run in a terminal ended.
inline constexpr EventRow kTerminalRunEndedRow{"launch://terminal-run-ended", "main"};
inline constexpr std::array kEventTable{kAuthEventRow, kBenchmarkProgressRow, kMenuBarSpendRow, kTerminalRunEndedRow};

// The row of a command, of the app or of a component, or nothing.
constexpr const CommandRow* findCommand(std::string_view name) {
  for (const auto& r : kCommandTable)
    if (r.name == name) return &r;
  for (const auto& r : kComponentCommandTable)
    if (r.name == name) return &r;
  return nullptr;
}

namespace command_rows {

constexpr bool namesAreUnique() {
  for (std::size_t i = 0; i < kCommandTable.size(); ++i) {
    for (std::size_t j = i + 1; j < kCommandTable.size(); ++j)
      if (kCommandTable[i].name == kCommandTable[j].name) return false;
    auto args = kCommandTable[i].args();
    for (std::size_t a = 0; a < args.size(); ++a) {
      if (args[a].name.empty()) return false;
      for (std::size_t b = a + 1; b < args.size(); ++b)
        if (args[a].name == args[b].name) return false;
    }
  }
  return true;
}
static_assert(namesAreUnique(), "each command once, each argument once per command");

}  // namespace command_rows

}  // namespace tollvane::desktop
