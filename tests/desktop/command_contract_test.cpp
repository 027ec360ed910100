/*
 * The bridge's JSON contract, with its commands, events and vocabularies, is held against the
 * native tables it is made from and against literal text. Commands are matched to the command
 * table by position, and a few chosen rows are compared whole. The JSON type keeps its keys in
 * insertion order, so comparing dumped text also fixes the order of keys. A new command, tool or
 * event therefore shows up here as a changed list.
 */
#include "desktop/src/shell/command_contract.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/src/shell_core/command_table.h"
#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop {
namespace {

// Looks a command up by name and gives null when there is none, which then fails the text
// comparison and does not end the test run.
base::ojson contractRow(std::string_view name) {
  // Kept in a local variable because looping over a member of the temporary result would leave the
  // loop with a destroyed object.
  const base::ojson contract = bridgeContractJSON();
  for (const auto& c : contract["commands"])
    if (c["name"] == std::string(name)) return c;
  return nullptr;
}

TEST(BridgeContract, ListsEveryCommandInTableOrder) {
  const auto commands = bridgeContractJSON()["commands"];
  // Has to stop the test when it fails, since the loop indexes the contract by the table's length.
  ASSERT_EQ(commands.size(), kCommandTable.size());
  for (std::size_t i = 0; i < kCommandTable.size(); ++i)
    EXPECT_EQ(commands[i]["name"], std::string(kCommandTable[i].name));
}

TEST(BridgeContract, RowsCarryTheKeysAsThePageSendsThem) {
  struct Case {
    std::string name, json;
  };
  // Covers both kinds of run, rows with and without arguments, and one command open to two
  // windows. Argument names are in camel case, as the page sends them, and stand in their declared
  // order.
  const Case cases[] = {
      {"auth_status", R"({"name":"auth_status","runs":"task","args":[],"windows":["main"]})"},
      {"auth_login_cancel", R"({"name":"auth_login_cancel","runs":"ui","args":[],"windows":["main"]})"},
      {"configure_and_open_cli",
       R"({"name":"configure_and_open_cli","runs":"task","args":["tool","workingDirectory","terminalId","language"],)"
       R"("windows":["main"]})"},
      {"diagnostic_chat_stream",
       R"({"name":"diagnostic_chat_stream","runs":"task","args":["request","onEvent"],"windows":["main"]})"},
      {"menu_bar_spend_update",
       R"({"name":"menu_bar_spend_update","runs":"ui","args":["days","balanceUsd","locale","currency"],)"
       R"("windows":["main"]})"},
      {"menu_bar_spend_snapshot",
       R"({"name":"menu_bar_spend_snapshot","runs":"ui","args":[],"windows":["main","menu-bar-popover"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(contractRow(c.name).dump(), c.json);
}

TEST(BridgeContract, ListsTheEventsWithTheirWindows) {
  EXPECT_EQ(bridgeContractJSON()["events"].dump(),
            R"([{"name":"auth://event","window":"main"},{"name":"benchmark://progress","window":"main"},)"
            R"({"name":"menu-bar-spend","window":"menu-bar-popover"},)"
            R"({"name":"launch://terminal-run-ended","window":"main"}])");
}

TEST(BridgeContract, ListsTheVocabulariesFromTheNativeTables) {
  const auto vocabularies = bridgeContractJSON()["vocabularies"];
  std::vector<std::string> names;
  for (const auto& [name, values] : vocabularies.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"DesktopClient", "DesktopInstaller", "ProviderImportClient", "WebAgent",
                                             "CliTool", "BenchmarkHarness", "SpendCurrency", "SpendLocale",
                                             "TargetPlatform", "SupportState", "ProtocolFamily", "UnsupportedReason",
                                             "SessionTarget", "AccountFailureCause"}));
  // Compared with the native table and not with literal text, so adding a tool does not break this
  // line, though it may break the lists below.
  EXPECT_EQ(vocabularies["CliTool"].get<std::vector<std::string>>(), targets::wire_names(targets::kCliToolNames));
  EXPECT_EQ(vocabularies["WebAgent"].dump(), R"(["deepseek_harness","pi_web"])");
  // The harnesses are the command-line tools less the four without one, in
  // the tools' order.
  EXPECT_EQ(vocabularies["BenchmarkHarness"].dump(),
            R"(["claude","codex","opencode","aider","goose","crush","cline","openclaw","continue","kilo","pi",)"
            R"("vibe","copilot","droid","openhands","forge","grok","qwen_code","kimi_code","hermes"])");
  EXPECT_EQ(vocabularies["SpendLocale"].dump(), R"(["en","zh-CN","ja","ko","es","fr","th","ru","vi"])");
  // Every tool's target but the two web agents'.
  EXPECT_EQ(vocabularies["SessionTarget"].dump(),
            R"(["claude_code","codex_cli","opencode","aider","goose_cli","crush_cli","cline_cli","openclaw",)"
            R"("continue_cli","kilo_cli","pi_cli","vibe_cli","copilot_cli","droid_cli","openhands_cli","forge_cli",)"
            R"("grok_cli","qwen_code","kimi_code","hermes_agent","librefang","open_webui"])");
}

// Forms with a fixed set of names must list them, while free text, records and channels must list
// none.
TEST(BridgeContract, EveryEnumeratedArgumentHasItsVocabulary) {
  const ArgForm enumerated[] = {ArgForm::DesktopClient, ArgForm::DesktopInstaller, ArgForm::ProviderImportClient,
                                ArgForm::WebAgent, ArgForm::CliTool};
  for (auto form : enumerated) EXPECT_FALSE(argumentNames(form).empty()) << static_cast<int>(form);
  for (auto form : {ArgForm::Text, ArgForm::OptText, ArgForm::ChatRequest, ArgForm::Channel})
    EXPECT_TRUE(argumentNames(form).empty()) << static_cast<int>(form);
  EXPECT_EQ(argumentNames(ArgForm::CliTool).size(), targets::kCliToolNames.size());
}

}  // namespace
}  // namespace tollvane::desktop
