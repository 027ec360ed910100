#include "desktop/src/shell/command_contract.h"

#include <array>
#include <optional>
#include <string>

#include "desktop/src/account/balance.h"
#include "desktop/src/benchmark/records.h"
#include "desktop/src/launch/sessions.h"
#include "desktop/src/menu_bar/spend_snapshot.h"
#include "desktop/src/shell_core/args.h"
#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop {

namespace {

// A closed set of names that crosses the bridge: a whole argument when
// `form` is set (the dispatcher's reader refuses any other text), else a
// field of a record argument that its body checks or a field of an answer.
struct BridgeVocabulary {
  std::string_view name;
  std::span<const std::string_view> values;
  std::optional<ArgForm> form;
};

constexpr std::array kBridgeVocabularies{
    BridgeVocabulary{"DesktopClient", targets::kDesktopClientNames, ArgForm::DesktopClient},
    BridgeVocabulary{"DesktopInstaller", targets::kDesktopInstallerNames, ArgForm::DesktopInstaller},
    BridgeVocabulary{"ProviderImportClient", targets::kProviderImportClientNames, ArgForm::ProviderImportClient},
    BridgeVocabulary{"WebAgent", targets::kWebAgentNames, ArgForm::WebAgent},
    BridgeVocabulary{"CliTool", targets::kCliToolNames, ArgForm::CliTool},
    // benchmark_run's candidates[].harness
    BridgeVocabulary{"BenchmarkHarness", benchmark::kBenchmarkHarnesses, std::nullopt},
    // menu_bar_spend_update's currency.code and locale
    BridgeVocabulary{"SpendCurrency", kSpendCurrencies, std::nullopt},
    BridgeVocabulary{"SpendLocale", kSpendLocales, std::nullopt},
    // list_targets' answer
    BridgeVocabulary{"TargetPlatform", targets::kTargetPlatformNames, std::nullopt},
    BridgeVocabulary{"SupportState", targets::kSupportStateNames, std::nullopt},
    BridgeVocabulary{"ProtocolFamily", targets::kProtocolFamilyNames, std::nullopt},
    BridgeVocabulary{"UnsupportedReason", targets::kUnsupportedReasonNames, std::nullopt},
    // active_cli_sessions' answer
    BridgeVocabulary{"SessionTarget", launch::kSessionTargetIds, std::nullopt},
    // the "cause" beside the code of a failed account_balance, account_overview
    // or account_referral
    BridgeVocabulary{"AccountFailureCause", kAccountFailureCauses, std::nullopt},
};

}  // namespace

std::span<const std::string_view> argumentNames(ArgForm form) {
  for (const auto& v : kBridgeVocabularies)
    if (v.form == form) return v.values;
  return {};
}

base::ojson bridgeContractJSON() {
  base::ojson commands = base::ojson::array();
  for (const auto& row : kCommandTable) {
    base::ojson args = base::ojson::array();
    for (const auto& a : row.args()) args.push_back(camelCase(a.name));
    base::ojson windows = base::ojson::array({"main"});
    if (row.popover) windows.push_back("menu-bar-popover");
    commands.push_back({{"name", std::string(row.name)},
                        {"runs", row.runs == Runs::UI ? "ui" : "task"},
                        {"args", args},
                        {"windows", windows}});
  }
  base::ojson events = base::ojson::array();
  for (const auto& e : kEventTable)
    events.push_back({{"name", std::string(e.name)}, {"window", std::string(e.window)}});
  base::ojson vocabularies = base::ojson::object();
  for (const auto& v : kBridgeVocabularies) {
    base::ojson values = base::ojson::array();
    for (auto name : v.values) values.push_back(std::string(name));
    vocabularies[std::string(v.name)] = std::move(values);
  }
  return {{"commands", commands}, {"events", events}, {"vocabularies", vocabularies}};
}

}  // namespace tollvane::desktop
