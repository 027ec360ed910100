/*
 * Pins the constant tables behind the client targets: the JSON text of actions, the wire names of
 * enums, the readers that turn argument text into enum values, and the catalogue rows with a
 * sample of their detection rules. The tests share no state and need no machine or files. Expected
 * values are spelled out by hand instead of being taken from the tables, so a renamed or reordered
 * entry among those listed fails here. A deliberate change to the catalogue therefore has to be
 * made in both places.
 */
#include <gtest/gtest.h>

#include <set>

#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop::targets {
namespace {

TEST(TargetCatalogue, ActionJsonForms) {
  struct Case {
    TargetAction action;
    std::string json;
  };
  // Comparison is on the dumped text, so key order counts as well as content: "kind" comes first.
  // An action without an installer still carries the key, as null, instead of leaving it out.
  const Case cases[] = {
      {TargetAction::cli(CliTool::QwenCode), R"({"kind":"cli","tool":"qwen_code"})"},
      {TargetAction::cli(CliTool::DeepseekHarness), R"({"kind":"cli","tool":"deepseek_harness"})"},
      {TargetAction::web_agent(WebAgent::PiWeb), R"({"kind":"web_agent","agent":"pi_web"})"},
      {TargetAction::desktop_config(DesktopClient::Codex, DesktopInstaller::CodexDesktop),
       R"({"kind":"desktop_config","client":"codex","installer":"codex_desktop"})"},
      {TargetAction::desktop_config(DesktopClient::Continue, std::nullopt),
       R"({"kind":"desktop_config","client":"continue","installer":null})"},
      {TargetAction::deep_link(), R"({"kind":"deep_link","adapter":"vscode"})"},
      {TargetAction::provider_import(ProviderImportClient::CherryStudio),
       R"({"kind":"provider_import","client":"cherry_studio"})"},
      {TargetAction::manual_provider(DesktopInstaller::LobeHub),
       R"({"kind":"manual_provider","installer":"lobe_hub"})"},
      {TargetAction::template_(), R"({"kind":"template"})"},
      {TargetAction::guide("setup-x"), R"({"kind":"guide","slug":"setup-x"})"},
      {TargetAction::unsupported(UnsupportedReason::NoCustomModelEndpoint),
       R"({"kind":"unsupported","reason":"no_custom_model_endpoint"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(target_action_json(c.action).dump(), c.json);
}

TEST(TargetCatalogue, EnumNamesInDeclarationOrder) {
  EXPECT_EQ(name_of(TargetPlatform::MacOS), "macos");
  EXPECT_EQ(name_of(ProtocolFamily::ClosedVendor), "closed_vendor");
  EXPECT_EQ(name_of(ProtocolFamily::OpenAiResponses), "open_ai_responses");
  EXPECT_EQ(name_of(SupportState::Template), "template");
  EXPECT_EQ(name_of(CliTool::OpenWebui), "open_webui");
  // The size and the size of the set are both checked: 24 entries that collapse to 23 in the set
  // would mean two tools share a name.
  EXPECT_EQ(kCliToolNames.size(), 24u);
  EXPECT_EQ(std::set<std::string_view>(kCliToolNames.begin(), kCliToolNames.end()).size(), 24u);
}

TEST(TargetCatalogue, ArgumentReaders) {
  struct Case {
    std::string text;
    bool client, installer, agent;
  };
  // Matching is exact: a capital, a trailing space, a hyphen for an underscore or empty text gives
  // no value. The three vocabularies are also separate, so "codex" is a client only and
  // "codex_desktop" an installer only.
  const Case cases[] = {
      {"codex", true, false, false},    {"Codex", false, false, false},
      {"continue", true, false, false}, {"claude ", false, false, false},
      {"lobe_hub", false, true, false}, {"lobe-hub", false, false, false},
      {"Chatbox", false, false, false}, {"chatbox", false, true, false},
      {"pi_web", false, false, true},   {"deepseek_harness", false, false, true},
      {"", false, false, false},        {"codex_desktop", false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_desktop_client(c.text).has_value(), c.client) << c.text;
    EXPECT_EQ(read_desktop_installer(c.text).has_value(), c.installer) << c.text;
    EXPECT_EQ(read_web_agent(c.text).has_value(), c.agent) << c.text;
  }
  EXPECT_EQ(wire_names(kDesktopClientNames), (std::vector<std::string>{"codex", "claude", "continue"}));
}

TEST(TargetCatalogue, RowsAndTheirShape) {
  const std::vector<std::string> ids = {
      "claude_code", "codex_cli",     "codex_desktop", "opencode", "aider",      "goose_cli",        "crush_cli",
      "cline_cli",   "continue_cli",  "kilo_cli",      "pi_cli",   "pi_web",     "vibe_cli",         "copilot_cli",
      "droid_cli",   "openhands_cli", "forge_cli",     "grok_cli", "qwen_code",  "kimi_code",        "cherry_studio",
      "vscode",      "chatbox",       "lobe_hub",      "continue", "open_webui", "deepseek_harness", "hermes_agent",
      "openclaw",    "librefang",     "claude_desktop"};
  // Stops the test on a length mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(kCatalogue.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto& row = kCatalogue[i];
    EXPECT_EQ(row.id, ids[i]);
    EXPECT_EQ(row.label_key(), "targets." + ids[i] + ".name");
    // Compares addresses, not contents: the lookup has to return the row inside kCatalogue itself.
    EXPECT_EQ(find_target(ids[i]), &row);
    // These two rows list two platforms and leave out Linux; the other rows list three, Linux
    // among them.
    const bool desktopOnly = ids[i] == "codex_desktop" || ids[i] == "claude_desktop";
    EXPECT_EQ(row.platforms.size(), desktopOnly ? 2u : 3u) << ids[i];
    EXPECT_EQ(row.runs_on(TargetPlatform::Linux), !desktopOnly);
    EXPECT_EQ(row.support_state == SupportState::Unsupported, ids[i] == "lobe_hub");
  }
  EXPECT_EQ(find_target("Claude_code"), nullptr);
  // Spot checks of the rule tables: order and kinds matter to detection.
  const auto& cherry = *find_target("cherry_studio");
  // Has to be fatal, since the next lines read the tenth rule at index 9.
  ASSERT_EQ(cherry.rules.size(), 10u);
  EXPECT_EQ(cherry.rules[9].kind, DetectionRuleKind::PlatformBinary);
  EXPECT_EQ(cherry.rules[9].platform, TargetPlatform::Windows);
  EXPECT_EQ(cherry.rules[9].name, "CherryStudio.exe");
  const auto& cline = *find_target("cline_cli");
  EXPECT_EQ(cline.rules[0].name, "clite");
  const auto& cont = *find_target("continue");
  EXPECT_EQ(cont.rules[1].kind, DetectionRuleKind::HomeDirPrefix);
  EXPECT_EQ(cont.rules[1].name, ".vscode-insiders/extensions");
  // The qualifier ends in a hyphen because a version follows it in the folder name, as in
  // "continue.continue-2.0.0".
  EXPECT_EQ(cont.rules[1].qualifier, "continue.continue-");
  EXPECT_EQ(find_target("claude_desktop")->rules[4].kind, DetectionRuleKind::StorePackage);
}

}  // namespace
}  // namespace tollvane::desktop::targets
