#include "desktop/src/shell/command_contract.h"

#include <gtest/gtest.h>

#include "desktop/src/shell/command_table.h"

namespace tollvane::desktop {
namespace {

base::ojson contractRow(std::string_view name) {
  const base::ojson contract = bridgeContractJSON();
  for (const auto& c : contract["commands"])
    if (c["name"] == std::string(name)) return c;
  return nullptr;
}

TEST(BridgeContract, ListsEveryCommandInTableOrder) {
  const auto commands = bridgeContractJSON()["commands"];
  ASSERT_EQ(commands.size(), kCommandTable.size());
  for (std::size_t i = 0; i < kCommandTable.size(); ++i)
    EXPECT_EQ(commands[i]["name"], std::string(kCommandTable[i].name));
}

TEST(BridgeContract, RowsCarryTheKeysAsThePageSendsThem) {
  struct Case {
    std::string name, json;
  };
  const Case cases[] = {
      {"auth_status", R"({"name":"auth_status","runs":"task","args":[],"windows":["main"]})"},
      {"auth_login_cancel", R"({"name":"auth_login_cancel","runs":"ui","args":[],"windows":["main"]})"},
      {"configure_and_open_cli",
       R"({"name":"configure_and_open_cli","runs":"task","args":["tool","workingDirectory","terminalId"],)"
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
            R"({"name":"menu-bar-spend","window":"menu-bar-popover"}])");
}

}  // namespace
}  // namespace tollvane::desktop
