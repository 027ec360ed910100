/*
 * Checks the settings written for three clients: a TOML profile for Codex, JSON files for Claude
 * Desktop, and YAML with a .env file for Continue. The render functions take the file's present
 * text and the relay's data and return the new text, which is mostly compared byte for byte. The
 * write and configure functions put such text on a TargetMachine's disk, and the "configured"
 * functions read it back and judge it. For Codex and Continue, the app's part sits between two
 * marker lines, so a later run can replace it and leave the user's text around it. Refusals are
 * compared by their error code.
 */
#include <gtest/gtest.h>
#include <libfyaml.h>
#include <sys/stat.h>

#include "desktop/src/targets/desktop_config/claude_profile.h"
#include "desktop/src/targets/desktop_config/client_files.h"
#include "desktop/src/targets/desktop_config/codex_profile.h"
#include "desktop/src/targets/desktop_config/continue_config.h"
#include "tests/desktop/target_fakes.h"

namespace tollvane::desktop::targets {
namespace {

using testing::TargetMachine;

// Absolute, because a relative sidecar path is refused. Nothing here creates the file, so a
// profile can be rendered and checked without it.
const fs::path kSidecar = "/opt/tollvane/tollvane-sidecar";
const std::string kBase = "https://relay.example.com/v1";

// The expected block without a newline at its end, which callers add. The model line is left out
// when the user's file already sets a model or none was given. It and model_provider come first,
// because in TOML a key after a table header belongs to that table. The URL and sidecar path
// repeat kBase and kSidecar as plain text and must change with them.
std::string block(bool model) {
  return std::string("# >>> tollvane-codex\n") + (model ? "model = \"gpt-5.2\"\n" : "") +
         "model_provider = \"tollvane\"\n"
         "\n"
         "[model_providers.tollvane]\n"
         "name = \"Tollvane\"\n"
         "base_url = \"https://relay.example.com/v1\"\n"
         "wire_api = \"responses\"\n"
         "supports_websockets = false\n"
         "\n"
         "[model_providers.tollvane.auth]\n"
         "command = \"/opt/tollvane/tollvane-sidecar\"\n"
         "args = [\"auth\", \"credential\", \"--format=token\"]\n"
         "# <<< tollvane-codex";
}

// The second field stays empty, so the choices tested below rest on the id, the types and the
// bridge flag.
ProviderModel model(std::string id, std::vector<std::string> types, bool bridge = false) {
  return ProviderModel{std::move(id), "", std::move(types), bridge};
}

// The URL and key are fixed here because the expected Claude entry and the expected .env spell
// them out.
RelayCredential credential(std::vector<ProviderModel> models) {
  RelayCredential c;
  c.base_url = kBase;
  c.api_key = "sk-relay-1";
  c.models = std::move(models);
  return c;
}

// The block goes after the user's root keys and before the first table header; any later and its
// own root keys would fall into the user's last table. With a model line followed by [tui], it
// lands between the two. An old block, a root model_provider and the app's own provider tables are
// taken out first, so no key or table is defined twice.
TEST(CodexProfile, Render) {
  struct Case {
    std::string name, current;
    // Absent and blank mean the same: three spaces also give the block without a model line.
    std::optional<std::string> model;
    std::string out;
  };
  const std::string b = block(true), bNoModel = block(false);
  // A header with spaces inside its brackets still counts as the app's table, while tollvanex,
  // which merely starts with the same name, is left alone. An end marker without a start is
  // ordinary user text.
  const Case cases[] = {
      {"empty file: the 14 lines", "", "gpt-5.2", b + "\n"},
      {"no model: 13 lines", "", std::nullopt, bNoModel + "\n"},
      {"blank model id", "", "   ", bNoModel + "\n"},
      {"user model kept", "model = \"o3\"\n\n[tui]\nx = 1\n", "gpt-5.2",
       "model = \"o3\"\n\n" + bNoModel + "\n\n[tui]\nx = 1\n"},
      {"commented model is no model", "# model = \"o3\"\n", "gpt-5.2", "# model = \"o3\"\n\n" + b + "\n"},
      {"old block replaced, CRLF made LF", "a = 1\r\n# >>> tollvane-codex\r\nold\r\n# <<< tollvane-codex\r\n",
       "gpt-5.2", "a = 1\n\n" + b + "\n"},
      {"stray provider tables dropped",
       "[model_providers.tollvane]\nname = \"x\"\n[ model_providers.tollvane.auth ]\ncommand = \"y\"\n"
       "[model_providers.tollvanex]\nk = 1\n[model_providers.tollvane] # note\nj = 2\n",
       "gpt-5.2", b + "\n\n[model_providers.tollvanex]\nk = 1\n[model_providers.tollvane] # note\nj = 2\n"},
      {"user model_provider dropped", "model_provider = \"openai\"\nmodel = \"o3\"\n", std::nullopt,
       "model = \"o3\"\n\n" + bNoModel + "\n"},
      {"end marker alone is kept", "# <<< tollvane-codex\n", std::nullopt,
       "# <<< tollvane-codex\n\n" + bNoModel + "\n"},
  };
  for (const auto& c : cases) {
    auto r = render_codex_config(c.current, kBase, c.model, kSidecar);
    // ASSERT, because the lines below read the value of r.
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.out) << c.name;
    // A provider header with a comment after it is not ours to remove; the
    // table it repeats leaves a profile no TOML reader takes.
    EXPECT_EQ(codex_profile_configured(*r, kSidecar), c.out.find("] # note") == std::string::npos) << c.name;
    // A second run over its own output changes nothing.
    EXPECT_EQ(*render_codex_config(*r, kBase, c.model, kSidecar), *r) << c.name;
  }
  // block() does not end in a newline, so 14 lines hold 13 of them and one is added for the count.
  EXPECT_EQ(std::count(b.begin(), b.end(), '\n') + 1, 14);
}

TEST(CodexProfile, QuotingAndRefusedSidecars) {
  auto r = render_codex_config("", "https://h/v1", std::string(" a\"b\\c\x01 "), "/opt/my \"app\"/side\\car");
  ASSERT_TRUE(r);
  EXPECT_NE(r->find("model = \" a\\\"b\\\\c\\u0001 \"\n"), std::string::npos);
  EXPECT_NE(r->find("command = \"/opt/my \\\"app\\\"/side\\\\car\"\n"), std::string::npos);
  // The model id comes from the relay's catalogue; a DEL in it must not leave
  // a file that no TOML reader (Codex's included) takes.
  auto del = render_codex_config("", kBase, std::string("gpt\x7f-5"), kSidecar);
  ASSERT_TRUE(del);
  EXPECT_NE(del->find("model = \"gpt\\u007f-5\"\n"), std::string::npos) << *del;
  EXPECT_TRUE(codex_profile_configured(*del, kSidecar)) << *del;
  // The path must be absolute and free of control characters. The bytes C2 85 in the last one are
  // U+0085 in UTF-8, a control character outside ASCII, which a test for bytes below 0x20 would
  // not notice.
  for (const char* bad : {"relative/sidecar", "", "/opt/a\tb", "/opt/a\nb", "/opt/\xc2\x85"})
    EXPECT_EQ(codeOf(render_codex_config("", kBase, std::nullopt, bad)), "invalid_protocol") << bad;
}

// Picks the first model with the exact type openai-response. Model a has only the longer
// openai-response-compact, which is a different type, and c comes after b. Without a match the
// result is nullopt, which the renderer takes as "no model line".
TEST(CodexProfile, ModelChoice) {
  EXPECT_EQ(choose_codex_model({model("a", {"openai-response-compact"}), model("b", {"openai", "openai-response"}),
                                model("c", {"openai-response"})}),
            "b");
  EXPECT_EQ(choose_codex_model({model("a", {"anthropic"})}), std::nullopt);
}

// The markers must be there and the values must be right. The values are read as TOML and not
// matched as text, so a provider written as inline tables passes too.
TEST(CodexProfile, ConfiguredTest) {
  const std::string good = block(true) + "\n";
  struct Case {
    std::string name, text;
    // The place the app runs from now. Another spelling of the same path matches, but a profile
    // that names the app's former place does not count as configured.
    fs::path sidecar;
    bool configured;
  };
  // Changes the first occurrence in a copy of the good text. The text to replace must occur in it:
  // otherwise find gives npos and std::string::replace throws.
  auto replace = [&](std::string from, std::string to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Most rows change one thing in a good profile. A repeated name key makes the whole text
  // invalid, as TOML forbids defining a key twice in one table, and a fourth argument fails
  // because the list has to match exactly.
  const Case cases[] = {
      {"as written", good, kSidecar, true},
      {"same path spelt otherwise", good, "/opt//tollvane/./tollvane-sidecar", true},
      {"moved app", good, "/usr/lib/tollvane/tollvane-sidecar", false},
      {"other wire api", replace("\"responses\"", "\"chat\""), kSidecar, false},
      {"fourth argument", replace("\"--format=token\"]", "\"--format=token\", \"x\"]"), kSidecar, false},
      {"no end marker", replace("# <<< tollvane-codex", ""), kSidecar, false},
      {"plain http elsewhere", replace("https://relay", "http://relay"), kSidecar, false},
      {"inline tables read too",
       "# >>> tollvane-codex\n# <<< tollvane-codex\nmodel_provider = \"tollvane\"\nmodel_providers = { tollvane = { "
       "name = \"Tollvane\", base_url = \"https://h/v1\", wire_api = \"responses\", auth = { command = "
       "\"/opt/tollvane/tollvane-sidecar\", args = [\"auth\", \"credential\", \"--format=token\"] } } }\n",
       kSidecar, true},
      {"key given twice", replace("wire_api", "name = \"Tollvane\"\nwire_api"), kSidecar, false},
      {"not TOML", "# >>> tollvane-codex\n# <<< tollvane-codex\n[[", kSidecar, false},
  };
  for (const auto& c : cases) EXPECT_EQ(codex_profile_configured(c.text, c.sidecar), c.configured) << c.name;
}

// Without a complete block the text comes back byte for byte, CRLF and a missing last newline
// included. Once a block is removed, line ends become LF and leading blanks go, so "\n a = 1\r\n"
// turns into "a = 1\n". A start marker with no end removes nothing, since nothing tells where the
// user's own lines begin again.
TEST(CodexProfile, CleanUserFile) {
  struct Case {
    std::string name, in, out;
  };
  const Case cases[] = {
      {"no block: unchanged", "a = 1\r\nb = 2", "a = 1\r\nb = 2"},
      {"block removed", "\n a = 1\r\n# >>> tollvane-codex\r\nx\r\n# <<< tollvane-codex\r\n\n[t]\n", "a = 1\n\n[t]\n"},
      {"only the block", "# >>> tollvane-codex\nx\n# <<< tollvane-codex\n", "\n"},
      {"start without end: unchanged", "a = 1\n# >>> tollvane-codex\nmine = 2\n",
       "a = 1\n# >>> tollvane-codex\nmine = 2\n"},
      {"end before start: unchanged", "# <<< tollvane-codex\n# >>> tollvane-codex\n",
       "# <<< tollvane-codex\n# >>> tollvane-codex\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_user_codex_config(c.in), c.out) << c.name;
}

TEST(CodexProfile, WriteTwiceIsByteIdentical) {
  TargetMachine m;
  m.platform = TargetPlatform::Windows;
  // On the Windows platform the profile folder comes from APPDATA. The writer returns that folder,
  // not the config.toml inside it.
  m.env = {{"APPDATA", (m / "roaming").string()}};
  auto c = credential({model("gpt-5.2", {"openai-response"})});
  auto dir = write_codex_profile(m.host(), c, kSidecar);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, m / "roaming/Tollvane Connect/Codex");
  const std::string first = m.read("roaming/Tollvane Connect/Codex/config.toml");
  EXPECT_EQ(first, block(true) + "\n");
  // This run starts from a file that already holds the block. It has to replace it, as a second
  // copy would define the same tables again.
  ASSERT_TRUE(write_codex_profile(m.host(), c, kSidecar));
  EXPECT_EQ(m.read("roaming/Tollvane Connect/Codex/config.toml"), first);
  // An unreadable profile file is not overwritten.
  m.file("roaming/Tollvane Connect/Codex/config.toml", "\xff");
  // The byte 0xff cannot occur in UTF-8, so the old file cannot be read as text. The code is
  // unavailable, not the invalid_protocol given for a refused input.
  EXPECT_EQ(codeOf(write_codex_profile(m.host(), c, kSidecar)), "unavailable");
  EXPECT_EQ(m.read("roaming/Tollvane Connect/Codex/config.toml"), "\xff");
}

// The same id stands in appliedId, in the entry and in the name of the library file that
// ConfigureAndReadBack reads, so the three have to change together.
TEST(ClaudeProfile, MetaIsByteForByte) {
  EXPECT_EQ(render_claude_meta(),
            "{\n"
            "  \"appliedId\": \"00000000-0000-4000-8000-000000000001\",\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"id\": \"00000000-0000-4000-8000-000000000001\",\n"
            "      \"name\": \"Tollvane\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

// Sets deploymentMode and keeps the user's other keys, sorted at each level, with two spaces of
// indent and no final newline. Blank input counts as an empty object. A top level that is no
// object is refused, and so is a key given twice, as only one of its values could survive the
// rewrite.
TEST(ClaudeProfile, DesktopConfig) {
  struct Case {
    std::string in, out;  // "" for invalid_protocol
  };
  const Case cases[] = {
      {"", "{\n  \"deploymentMode\": \"3p\"\n}"},
      {" \n\t", "{\n  \"deploymentMode\": \"3p\"\n}"},
      {R"({"b":1,"a":{"z":[],"y":"é"}})",
       "{\n  \"a\": {\n    \"y\": \"é\",\n    \"z\": []\n  },\n  \"b\": 1,\n  \"deploymentMode\": \"3p\"\n}"},
      {R"({"deploymentMode":"1p"})", "{\n  \"deploymentMode\": \"3p\"\n}"},
      {"[]", ""},
      {"null", ""},
      {"{", ""},
      {R"({"a":1,"a":2})", ""},
  };
  for (const auto& c : cases) {
    auto r = render_claude_desktop_config(c.in);
    EXPECT_EQ(r ? *r : codeOf(r), c.out.empty() ? "invalid_protocol" : c.out) << c.in;
  }
}

// The entry is merged into what is there: the foreign key zeta stays, while inferenceProvider is
// overwritten. The gateway URL loses its /v1, and gpt-5.2 drops out for lack of the anthropic
// type. The remaining models are ordered opus, sonnet, haiku, and the first of them gets the
// default marks.
TEST(ClaudeProfile, LibraryEntry) {
  auto c = credential({model("claude-haiku-4", {"anthropic"}), model("claude-sonnet-4", {"anthropic", "openai"}),
                       model("gpt-5.2", {"openai"}), model("claude-opus-4", {"anthropic"})});
  auto r = render_claude_library_entry(R"({"zeta":true,"inferenceProvider":"other"})", c);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r,
            "{\n"
            "  \"coworkEgressAllowedHosts\": [\n    \"*\"\n  ],\n"
            "  \"disableDeploymentModeChooser\": true,\n"
            "  \"inferenceCredentialKind\": \"static\",\n"
            "  \"inferenceGatewayApiKey\": \"sk-relay-1\",\n"
            "  \"inferenceGatewayAuthScheme\": \"bearer\",\n"
            "  \"inferenceGatewayBaseUrl\": \"https://relay.example.com\",\n"
            "  \"inferenceModels\": [\n"
            "    {\n"
            "      \"anthropicFamilyTier\": \"opus\",\n"
            "      \"isFamilyDefault\": true,\n"
            "      \"name\": \"claude-opus-4\",\n"
            "      \"prefer1m\": true,\n"
            "      \"supports1m\": true\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"claude-sonnet-4\",\n"
            "      \"supports1m\": true\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"claude-haiku-4\",\n"
            "      \"supports1m\": false\n"
            "    }\n"
            "  ],\n"
            "  \"inferenceProvider\": \"gateway\",\n"
            "  \"modelDiscoveryEnabled\": true,\n"
            "  \"modelPrefer1mContext\": true,\n"
            "  \"zeta\": true\n"
            "}");
  // Types are compared with their case: "Anthropic" is not "anthropic", so no model is left to
  // write.
  EXPECT_EQ(codeOf(render_claude_library_entry("", credential({model("a", {"Anthropic"})}))), "no_compatible_models");
  EXPECT_EQ(codeOf(render_claude_library_entry("[1]", c)), "invalid_protocol");
}

// The family found in the id ranks first, opus before sonnet before haiku, and the id decides
// within a family. The order in which the models arrive does not count: sonnet-1 comes in first
// but follows sonnet, the shorter text.
TEST(ClaudeProfile, ModelOrder) {
  struct Case {
    std::vector<std::string> ids, ordered;
  };
  const Case cases[] = {
      {{"x-haiku", "x-sonnet", "x-opus"}, {"x-opus", "x-sonnet", "x-haiku"}},
      {{"b-opus", "a-opus", "Opus-1", "zz"}, {"a-opus", "b-opus", "Opus-1", "zz"}},
      {{"sonnet-1", "sonnet"}, {"sonnet", "sonnet-1"}},
  };
  for (const auto& c : cases) {
    std::vector<ProviderModel> models;
    for (const auto& id : c.ids) models.push_back(model(id, {"anthropic"}));
    std::vector<std::string> got;
    for (const auto& m : select_anthropic_models(models)) got.push_back(m.id);
    EXPECT_EQ(got, c.ordered);
  }
  // A lone sonnet model still carries the opus-tier default marks.
  auto one = build_inference_models({model("claude-sonnet-4", {"anthropic"})});
  EXPECT_EQ(
      one.dump(),
      R"([{"anthropicFamilyTier":"opus","isFamilyDefault":true,"name":"claude-sonnet-4","prefer1m":true,"supports1m":true}])");
}

// Writes a profile, reads it back and writes it again, expecting the same entry. Then it damages
// one file at a time to show that each of the three is checked.
TEST(ClaudeProfile, ConfigureAndReadBack) {
  TargetMachine m;
  m.platform = TargetPlatform::Windows;
  m.env = {{"APPDATA", (m / "roaming").string()}};
  auto c = credential({model("claude-opus-4", {"anthropic"})});
  auto dir = configure_claude_desktop(m.host(), c);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, m / "roaming/Claude-Tollvane");
  EXPECT_TRUE(claude_profile_configured(*dir));
  const std::string entry = m.read("roaming/Claude-Tollvane/configLibrary/00000000-0000-4000-8000-000000000001.json");
  // The entry holds the API key in plain text, so only the owner may read or write it. The mask
  // 0777 keeps the permission bits and drops the file type that st_mode also carries.
  struct stat st {};
  ASSERT_EQ(::stat(claude_library_entry_path(*dir).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(configure_claude_desktop(m.host(), c));
  EXPECT_EQ(m.read("roaming/Claude-Tollvane/configLibrary/00000000-0000-4000-8000-000000000001.json"), entry);

  // Each file read back must say what this app wrote.
  struct Case {
    std::string file, content;
  };
  // One wrong file is enough, although the other two are as written. In the library entry, a quote
  // inside the key, plain http to a remote host and the credential kind oauth are each reason
  // enough to say no.
  const Case cases[] = {
      {"_meta.json", R"({"appliedId":"other"})"},
      {"claude_desktop_config.json", R"({"deploymentMode":"1p"})"},
      {"configLibrary/00000000-0000-4000-8000-000000000001.json",
       R"({"inferenceProvider":"gateway","inferenceGatewayBaseUrl":"https://h","inferenceGatewayApiKey":"k\"x",)"
       R"("inferenceGatewayAuthScheme":"bearer"})"},
      {"configLibrary/00000000-0000-4000-8000-000000000001.json",
       R"({"inferenceProvider":"gateway","inferenceGatewayBaseUrl":"http://example.com","inferenceGatewayApiKey":"k",)"
       R"("inferenceGatewayAuthScheme":"bearer"})"},
      {"configLibrary/00000000-0000-4000-8000-000000000001.json",
       R"({"inferenceProvider":"gateway","inferenceGatewayBaseUrl":"https://h","inferenceGatewayApiKey":"k",)"
       R"("inferenceGatewayAuthScheme":"bearer","inferenceCredentialKind":"oauth"})"},
  };
  for (const auto& c2 : cases) {
    // A new machine for each row, so the file replaced below is the only difference from a good
    // profile.
    TargetMachine n;
    n.platform = TargetPlatform::Windows;
    n.env = {{"APPDATA", (n / "roaming").string()}};
    ASSERT_TRUE(configure_claude_desktop(n.host(), c));
    // The meta file lives in configLibrary, so its short name is completed here; the other rows
    // already give their path from the profile folder.
    n.file("roaming/Claude-Tollvane/" + (c2.file == "_meta.json" ? "configLibrary/_meta.json" : c2.file), c2.content);
    EXPECT_FALSE(claude_profile_configured(n / "roaming/Claude-Tollvane")) << c2.content;
  }
  // A plain http gateway on the loopback, with extra keys, still reads.
  m.file("roaming/Claude-Tollvane/configLibrary/00000000-0000-4000-8000-000000000001.json",
         R"({"x":[1],"inferenceProvider":"gateway","inferenceGatewayBaseUrl":"http://127.0.0.1:3/a",)"
         R"("inferenceGatewayApiKey":"k","inferenceGatewayAuthScheme":"bearer","inferenceCredentialKind":null})");
  EXPECT_TRUE(claude_profile_configured(*dir));
}

// Continue's YAML, re-read: the text must parse and its "models" stay a list.
void expect_yaml_list(const std::string& text, std::size_t entries, const std::string& name) {
  fy_document* doc = fy_document_build_from_string(nullptr, text.data(), text.size());
  // ASSERT leaves only this helper, not the test that called it, so the caller goes on to its next
  // check.
  ASSERT_NE(doc, nullptr) << name << "\n" << text;
  fy_node* models = fy_node_by_path(fy_document_root(doc), "/models", FY_NT, FYNWF_DONT_FOLLOW);
  ASSERT_NE(models, nullptr) << name;
  EXPECT_TRUE(fy_node_is_sequence(models)) << name;
  // libfyaml returns the count as an int; the cast avoids comparing signed with unsigned. The
  // number includes the user's own items.
  EXPECT_EQ(static_cast<std::size_t>(fy_node_sequence_item_count(models)), entries) << name << "\n" << text;
  fy_document_destroy(doc);
}

// The entry as it looks two spaces below a root models key. The YAML holds no secret: apiKey
// refers to TOLLVANE_RELAY_KEY, the name under which render_continue_env stores the key in .env,
// so both names have to agree.
const std::string kEntry =
    "  - name: \"gpt-5.2\"\n"
    "    provider: openai\n"
    "    model: \"gpt-5.2\"\n"
    "    apiBase: \"https://relay.example.com/v1\"\n"
    "    apiKey: ${{ secrets.TOLLVANE_RELAY_KEY }}\n"
    "    roles:\n"
    "      - chat\n"
    "      - edit\n"
    "      - apply\n";

// Moves each line right by that many spaces or, for a negative number, cuts as many characters
// from its start: -2 turns "  - name" into "- name". The text must end in a newline, because the
// step to the next line relies on finding one, and with a negative shift no line may be shorter
// than the cut.
std::string shifted(const std::string& text, int by) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    std::string line = text.substr(start, nl + 1 - start);
    out += by >= 0 ? std::string(by, ' ') + line : line.substr(-by);
    start = nl + 1;
  }
  return out;
}

// With a models list the block goes to its end, before the next root key; without one it brings
// its own models key at the end of the text. Only an empty file also gets name, version and
// schema. The block takes the indent of the user's items, since YAML wants the items of one list
// in the same column.
TEST(ContinueConfig, RenderYaml) {
  const std::string begin = "# >>> tollvane connect >>>\n", end = "# <<< tollvane connect <<<\n";
  const std::string nested = "  " + begin + kEntry + "  " + end;
  struct Case {
    std::string name, current, out;
    // Items expected when the result is read again: ours, plus the user's own where there is one.
    std::size_t models;
  };
  const Case cases[] = {
      {"empty", "", begin + "name: Tollvane\nversion: 1.0.0\nschema: v1\nmodels:\n" + kEntry + end, 1},
      {"comments only", "# mine\n", "# mine\n" + begin + "models:\n" + kEntry + end, 1},
      {"no models key, no final newline", "name: x", "name: x\n" + begin + "models:\n" + kEntry + end, 1},
      {"nested before the next key", "name: x\nmodels:\n  - name: a\n    provider: ollama\n\n# tail\ncontext: []\n",
       "name: x\nmodels:\n  - name: a\n    provider: ollama\n\n# tail\n" + nested + "context: []\n", 2},
      {"models last without newline", "name: x\nmodels:", "name: x\nmodels:\n" + nested, 1},
      {"user items at four spaces", "models:\n    - name: a\n      provider: ollama\n",
       "models:\n    - name: a\n      provider: ollama\n" + shifted(nested, 2), 2},
      {"user items at the left edge", "models:\n- name: a\n  provider: ollama\nrules: []\n",
       "models:\n- name: a\n  provider: ollama\n" + shifted(nested, -2) + "rules: []\n", 2},
      {"old block replaced", "models:\n" + nested + "  - name: b\n", "models:\n  - name: b\n" + nested, 2},
  };
  for (const auto& c : cases) {
    // The URL has a trailing slash here and none in the second run below; both have to give the
    // same text.
    auto r = render_continue_yaml(c.current, kBase + "/", "gpt-5.2");
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.out) << c.name;
    expect_yaml_list(*r, c.models, c.name);
    EXPECT_EQ(*render_continue_yaml(*r, kBase, "gpt-5.2"), *r) << c.name;  // one block, always
  }
  // Each of these leaves no clear place for the block: a list in brackets takes no indented items
  // after it, two models keys compete, a begin marker has no end, the value is a mapping, and YAML
  // forbids tabs as indentation.
  const std::string refused[] = {
      "models: []\n",     "models:\n  - a\nmodels:\n  - b\n", begin + "models:\n", "models:\n  name: not-a-list\n",
      "models:\n\t- a\n",
  };
  for (const auto& text : refused)
    EXPECT_EQ(codeOf(render_continue_yaml(text, kBase, "m")), "invalid_protocol") << text;
  // Plain http to a remote host is refused because the key would travel unencrypted. A line break
  // in the model id is refused too, as the id has to stay on its own line.
  EXPECT_EQ(codeOf(render_continue_yaml("", "http://relay.example.com/v1", "m")), "invalid_protocol");
  EXPECT_EQ(codeOf(render_continue_yaml("", kBase, "a\nb")), "invalid_protocol");
}

TEST(ContinueConfig, RenderEnv) {
  EXPECT_EQ(*render_continue_env("", "sk-1"),
            "# >>> tollvane connect >>>\nTOLLVANE_RELAY_KEY=sk-1\n# <<< tollvane connect <<<\n");
  // The user's last line has no newline, so one is added; otherwise the marker would run on behind
  // A=1.
  EXPECT_EQ(*render_continue_env("A=1", "sk-1"),
            "A=1\n# >>> tollvane connect >>>\nTOLLVANE_RELAY_KEY=sk-1\n# <<< tollvane connect <<<\n");
  // The key stands unquoted in its line, so an empty key, a # and blanks of several kinds are
  // refused. The bytes C2 A0 are a no-break space in UTF-8. That literal is split in two because a
  // hex escape takes in all hex digits after it, and b is one.
  for (const std::string& bad : std::vector<std::string>{"", "a#b", "a b",
                                                         "a\xc2\xa0"
                                                         "b",
                                                         "a\tb", std::string(8193, 'k')})
    EXPECT_EQ(codeOf(render_continue_env("", bad)), "invalid_protocol") << bad;
  // The longest key allowed is 8192 bytes; the list above has the first length refused, 8193.
  EXPECT_TRUE(render_continue_env("", std::string(8192, 'k')));
  EXPECT_EQ(codeOf(render_continue_env("# >>> tollvane connect >>>\n", "k")), "invalid_protocol");
}

// googletest builds a new fixture for each test, so no test sees the files of another.
struct ContinueFiles : ::testing::Test {
  TargetMachine m;
  fs::path folder() { return m / ".continue"; }
  // claude-x comes first but has neither an OpenAI type nor the bridge, so Continue cannot use it.
  // The writer has to pass it over and take gpt-5.2.
  RelayCredential cred = credential({model("claude-x", {"anthropic"}), model("gpt-5.2", {"openai"})});
};

TEST_F(ContinueFiles, WriteConfigureAndRemove) {
  ASSERT_TRUE(write_continue_config(folder(), cred));
  EXPECT_TRUE(continue_configured(folder()));
  EXPECT_EQ(m.read(".continue/.env"),
            "# >>> tollvane connect >>>\nTOLLVANE_RELAY_KEY=sk-relay-1\n# <<< tollvane connect <<<\n");
  // Both files hold nothing but the app's block here, so removal deletes them instead of leaving
  // empty files behind.
  ASSERT_TRUE(remove_continue_blocks(folder()));
  EXPECT_FALSE(fs::exists(folder() / "config.yaml"));
  EXPECT_FALSE(fs::exists(folder() / ".env"));

  // Appended to the user's own file, removal gives back their text and the
  // line end added before the block.
  m.file(".continue/config.yaml", "name: mine");
  m.file(".continue/.env", "OTHER=1\n");
  ASSERT_TRUE(write_continue_config(folder(), cred));
  ASSERT_TRUE(remove_continue_blocks(folder()));
  EXPECT_EQ(m.read(".continue/config.yaml"), "name: mine\n");
  EXPECT_EQ(m.read(".continue/.env"), "OTHER=1\n");
  // Nothing of ours present: nothing is written.
  auto before = fs::last_write_time(folder() / "config.yaml");
  ASSERT_TRUE(remove_continue_blocks(folder()));
  // The time is compared because a rewrite with the same bytes would not show in the content.
  EXPECT_EQ(fs::last_write_time(folder() / "config.yaml"), before);
}

// Both files are checked before either is written. In the second case the YAML could be written
// and only .env is at fault, yet the YAML has to stay empty.
TEST_F(ContinueFiles, RefusalsChangeNoFile) {
  struct Case {
    std::string name, yaml, env;
    std::string code;
  };
  const Case cases[] = {
      {"begin without end in yaml", "# >>> tollvane connect >>>\nmodels:\n", "", "invalid_protocol"},
      {"begin without end in env", "", "# >>> tollvane connect >>>\n", "invalid_protocol"},
      {"unplaceable block", "models:\n  name: x\n", "", "invalid_protocol"},
  };
  for (const auto& c : cases) {
    m.file(".continue/config.yaml", c.yaml);
    m.file(".continue/.env", c.env);
    EXPECT_EQ(codeOf(write_continue_config(folder(), cred)), c.code) << c.name;
    // Removal refuses only broken markers. The third case holds no block, so there is nothing for
    // it to refuse.
    if (c.name.starts_with("begin")) {
      EXPECT_EQ(codeOf(remove_continue_blocks(folder())), c.code) << c.name;
    }
    EXPECT_EQ(m.read(".continue/config.yaml"), c.yaml) << c.name;
    EXPECT_EQ(m.read(".continue/.env"), c.env) << c.name;
  }
  // A linked file is refused whole.
  fs::remove(folder() / ".env");
  // fs::create_symlink throws when the name is taken, so the .env of the last case was removed
  // first.
  fs::create_symlink(m.file("elsewhere", ""), folder() / ".env");
  EXPECT_EQ(codeOf(write_continue_config(folder(), cred)), "invalid_protocol");
  // No model Continue can use.
  fs::remove(folder() / ".env");
  // The table's last case left YAML that takes no block. It is emptied so that the lack of a
  // usable model is the only thing wrong.
  m.file(".continue/config.yaml", "");
  EXPECT_EQ(codeOf(write_continue_config(folder(), credential({model("c", {"anthropic"})}))), "unavailable");
  // A chat-completions bridge counts as usable.
  EXPECT_TRUE(write_continue_config(folder(), credential({model("c", {"anthropic"}, true)})));
}

// Both files have to agree: the YAML must name the provider, and .env must hold the key between
// the markers. A key line on its own does not count, a key needs at least two bytes, and a CRLF
// line end is accepted.
TEST_F(ContinueFiles, ConfiguredTest) {
  ASSERT_TRUE(write_continue_config(folder(), cred));
  // Read before the loop, since each case overwrites both files.
  const std::string yaml = m.read(".continue/config.yaml");
  struct Case {
    std::string name, yaml, env;
    bool configured;
  };
  const std::string block = "# >>> tollvane connect >>>\n";
  // The 16 in the third row is the length of "provider: openai", so exactly that text is swapped.
  const Case cases[] = {
      {"as written", yaml, m.read(".continue/.env"), true},
      {"key line without markers", yaml, "TOLLVANE_RELAY_KEY=sk-1\n", false},
      {"no provider text", std::string(yaml).replace(yaml.find("provider: openai"), 16, "provider: other"),
       m.read(".continue/.env"), false},
      {"one-byte key", yaml, block + "TOLLVANE_RELAY_KEY=k\n# <<< tollvane connect <<<\n", false},
      {"two-byte key, CRLF", yaml, block + "TOLLVANE_RELAY_KEY=kk\r\n# <<< tollvane connect <<<\n", true},
  };
  for (const auto& c : cases) {
    m.file(".continue/config.yaml", c.yaml);
    m.file(".continue/.env", c.env);
    EXPECT_EQ(continue_configured(folder()), c.configured) << c.name;
  }
}

}  // namespace
}  // namespace tollvane::desktop::targets
