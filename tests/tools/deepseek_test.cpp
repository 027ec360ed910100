#include "cli/internal/tools/deepseek_harness.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers_golden.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;
using testsupport::TempHome;

// A user's settings file with comments, blank lines, quoting styles, another
// provider and keys after the managed block.
const char* kUserSettings = R"(# DeepSeek Harness settings (edited by hand)
theme: dark   # keep me
llm-pi-ai:
  # providers I use
  defaultProvider: deepseek
  providers:
    deepseek:
      displayName: 'DeepSeek'   # single-quoted on purpose
      apiKeyEnv: DEEPSEEK_API_KEY
      models: [ {id: deepseek-chat}, {id: "deepseek-reasoner"} ]
    tollvane:
      displayName: Old
      extra: remove-me
      models:
        - id: old-model
    local:
      baseURL: http://localhost:11434/v1

  retries: 3
editor:
  tabs: false
# trailing comment
)";

class DeepSeekTest : public ::testing::Test {
 protected:
  fs::path dsh() const { return home_.home() / ".dsh"; }
  fs::path settings() const { return dsh() / "settings.yaml"; }
  fs::path creds() const { return dsh() / ".credentials.yaml"; }
  base::Result<EnvMap> prepare(const std::vector<Model>& models = goldenModels(), const std::string& key = kGoldenKey) {
    return prepareDeepSeekHarnessWithModels(kGoldenBase, key, models, launch());
  }
  // The launch's variables: the home's, and no others unless a test sets
  // one (no DSH_HOME).
  LaunchEnv launch() const { return homeEnv(home_, vars_); }
  TempHome home_;
  std::map<std::string, std::string> vars_;
};

TEST_F(DeepSeekTest, FreshHomeGetsGoldenFiles) {
  auto env = prepare();
  ASSERT_TRUE(env.ok()) << env.error().message();
  EXPECT_TRUE(env->empty());
  expectGolden("deepseek/settings-fresh.yaml", readText(settings()));
  expectGolden("deepseek/credentials-fresh.yaml", readText(creds()));
  EXPECT_EQ(fileMode(dsh()), 0700u);
  EXPECT_EQ(fileMode(settings()), 0600u);
  EXPECT_EQ(fileMode(creds()), 0600u);
  EXPECT_EQ(readText(settings()).find(kGoldenKey), std::string::npos) << "the key lives in the credentials only";
}

TEST_F(DeepSeekTest, UserSettingsKeepEveryByteOutsideTheManagedEntry) {
  writeText(settings(), kUserSettings);
  writeText(creds(), "# my keys\nDEEPSEEK_API_KEY: sk-deepseek   # personal\nTOLLVANE_API_KEY: 'old'\nZ: 1\n");
  fs::permissions(dsh(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(prepare().ok());
  expectGolden("deepseek/settings-merged.yaml", readText(settings()));
  EXPECT_EQ(readText(creds()), "# my keys\nDEEPSEEK_API_KEY: sk-deepseek   # personal\nTOLLVANE_API_KEY: " +
                                   std::string(kGoldenKey) + "\nZ: 1\n");
  EXPECT_EQ(fileMode(dsh()), 0700u) << "an existing home is made owner-only";

  // A second launch changes nothing more.
  const std::string first = readText(settings());
  ASSERT_TRUE(prepare().ok());
  EXPECT_EQ(readText(settings()), first);

  // Scrub: the key goes, the user's other credentials and comments stay.
  ASSERT_TRUE(ScrubDeepSeekHarnessCredential(launch()).ok());
  EXPECT_EQ(readText(creds()), "# my keys\nDEEPSEEK_API_KEY: sk-deepseek   # personal\nZ: 1\n");
  EXPECT_EQ(readText(settings()), first) << "the scrub leaves the provider entry alone";
}

TEST_F(DeepSeekTest, MissingLevelsAreAddedAtTheEndOfTheirMapping) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string entry =
      "tollvane:\n"
      "  displayName: Tollvane\n"
      "  apiKeyEnv: TOLLVANE_API_KEY\n"
      "  api: openai-completions\n"
      "  baseURL: http://127.0.0.1:18080/v1\n"
      "  models:\n"
      "    - id: m1\n";
  auto indent = [](const std::string& block, int n) {
    std::string out, pad(static_cast<size_t>(n), ' ');
    size_t pos = 0;
    while (pos < block.size()) {
      size_t nl = block.find('\n', pos);
      out += pad + block.substr(pos, nl - pos + 1);
      pos = nl + 1;
    }
    return out;
  };
  for (const Case& c : std::vector<Case>{
           {"no llm-pi-ai, no final line feed", "a: 1 # one",
            "a: 1 # one\nllm-pi-ai:\n  providers:\n" + indent(entry, 4)},
           {"no providers", "llm-pi-ai:\n   x: y\nb: 2\n",
            "llm-pi-ai:\n   x: y\n   providers:\n" + indent(entry, 5) + "b: 2\n"},
           {"other provider", "llm-pi-ai:\n  providers:\n    p: {id: 1}\n",
            "llm-pi-ai:\n  providers:\n    p: {id: 1}\n" + indent(entry, 4)},
           {"quoted entry key is replaced in place",
            "llm-pi-ai:\n  providers:\n    \"tollvane\": {old: 1}\n    p: \"0123\"\n",
            "llm-pi-ai:\n  providers:\n" + indent(entry, 4).replace(4, 9, "\"tollvane\":") + "    p: \"0123\"\n"},
           {"CRLF file", "a: 1\r\nllm-pi-ai:\r\n  providers:\r\n    p: {}\r\n",
            "a: 1\r\nllm-pi-ai:\r\n  providers:\r\n    p: {}\r\n" + replaceAll(indent(entry, 4), "\n", "\r\n")},
           {"anchors and merge keys stay", "base: &b {x: 1}\nllm-pi-ai:\n  providers:\n    p:\n      <<: *b\n",
            "base: &b {x: 1}\nllm-pi-ai:\n  providers:\n    p:\n      <<: *b\n" + indent(entry, 4)},
           {"block scalar before the insertion", "llm-pi-ai:\n  providers:\n    p: |\n      text\n  more: x\n",
            "llm-pi-ai:\n  providers:\n    p: |\n      text\n" + indent(entry, 4) + "  more: x\n"},
       }) {
    SCOPED_TRACE(c.name);
    writeText(settings(), c.before);
    auto env = prepare({model("m1")});
    ASSERT_TRUE(env.ok()) << env.error().message();
    EXPECT_EQ(readText(settings()), c.after);
  }
}

TEST_F(DeepSeekTest, ScalarsThatWouldReadAsOtherTypesAreQuoted) {
  ASSERT_TRUE(prepare({model("12345"), model("true"), model("gpt-5.2")}, "0x1F").ok());
  const std::string s = readText(settings());
  EXPECT_NE(s.find("- id: \"12345\"\n"), std::string::npos) << s;
  EXPECT_NE(s.find("- id: \"true\"\n"), std::string::npos) << s;
  EXPECT_NE(s.find("- id: gpt-5.2\n"), std::string::npos) << s;
  EXPECT_EQ(readText(creds()), "TOLLVANE_API_KEY: \"0x1F\"\n");
}

TEST_F(DeepSeekTest, OnlyExactOpenAIModelsAreAccepted) {
  auto env = prepare({model("a", {"OpenAI"}), model("", {"openai"}), model("b", {"anthropic"})});
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(), "DeepSeek Harness requires at least one OpenAI chat-completions model");
  EXPECT_FALSE(fs::exists(dsh())) << "nothing is touched";

  ASSERT_TRUE(prepare({model("a", {"OpenAI"}), model("c", {"anthropic", "openai"})}).ok());
  const std::string s = readText(settings());
  EXPECT_EQ(s.find("id: a"), std::string::npos);
  EXPECT_NE(s.find("- id: c\n"), std::string::npos);
}

TEST_F(DeepSeekTest, UnusableFilesAreRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const std::string p = settings().string();
  for (const Case& c : std::vector<Case>{
           {"empty value", "llm-pi-ai:\n", "DeepSeek Harness settings " + p + ": llm-pi-ai must be a YAML mapping"},
           {"providers list", "llm-pi-ai:\n  providers:\n    - a\n",
            "DeepSeek Harness settings " + p + ": llm-pi-ai.providers must be a YAML mapping"},
           {"providers in flow parent", "llm-pi-ai: {providers: [1]}\n",
            "DeepSeek Harness settings " + p + ": llm-pi-ai.providers must be a YAML mapping"},
           {"zero bytes", "", "DeepSeek Harness config " + p + " must be a YAML mapping"},
           {"list root", "- a\n", "DeepSeek Harness config " + p + " must be a YAML mapping"},
           {"two documents", "a: 1\n---\nb: 2\n", "DeepSeek Harness config " + p + " must be a YAML mapping"},
           {"syntax", "a: [1,\n", "parse DeepSeek Harness config " + p + ": yaml: "},
           {"invalid UTF-8 (the parser would never end)", "%\xb3\n",
            "parse DeepSeek Harness config " + p + ": yaml: line 1, column 2: invalid UTF-8"},
           {"flow providers", "llm-pi-ai:\n  providers: {p: {n: 1}}  # flow\nz: 0\n",
            "edit DeepSeek Harness config " + p +
                ": yaml: cannot change llm-pi-ai.providers.tollvane by lines: llm-pi-ai.providers is written in flow "
                "style"},
           {"anchor inside the entry used elsewhere",
            "llm-pi-ai:\n  providers:\n    tollvane:\n      m: &m [1]\nz: *m\n",
            "edit DeepSeek Harness config " + p + ": yaml: cannot change llm-pi-ai.providers.tollvane by lines: "},
       }) {
    SCOPED_TRACE(c.name);
    writeText(settings(), c.text);
    fs::remove(creds());
    auto env = prepare();
    ASSERT_FALSE(env.ok());
    EXPECT_EQ(env.error().message().substr(0, c.want.size()), c.want);
    EXPECT_EQ(readText(settings()), c.text);
    EXPECT_FALSE(fs::exists(creds())) << "a failure before the writes leaves both files unchanged";
  }
}

TEST_F(DeepSeekTest, LinksAndFoldersAreRefused) {
  fs::create_directories(dsh());
  writeText(home_.home() / "elsewhere.yaml", "a: 1\n");
  fs::create_symlink(home_.home() / "elsewhere.yaml", settings());
  auto env = prepare();
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(), "refuse unsafe DeepSeek Harness config path " + settings().string());
  EXPECT_EQ(readText(home_.home() / "elsewhere.yaml"), "a: 1\n");

  fs::remove(settings());
  fs::create_directory(settings());
  env = prepare();
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message(), "refuse unsafe DeepSeek Harness config path " + settings().string());
}

TEST_F(DeepSeekTest, HomeComesFromDSHHomeUnlessBlank) {
  vars_["DSH_HOME"] = "  " + (home_.home() / "custom").string() + " ";
  ASSERT_TRUE(prepare().ok());
  EXPECT_TRUE(fs::exists(home_.home() / "custom" / "settings.yaml"));
  vars_["DSH_HOME"] = "   ";
  EXPECT_EQ(deepSeekHarnessHome(launch()).value(), dsh());
}

TEST_F(DeepSeekTest, ScrubCases) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    std::optional<std::string> after;   // nullopt: no file afterwards
  };
  for (const Case& c : std::vector<Case>{
           {"only the key: file deleted", "TOLLVANE_API_KEY: sk-1\n", std::nullopt},
           {"key with a neighbour", "A: x\nTOLLVANE_API_KEY: sk-1 # c\n  # note\nB: y\n", "A: x\n  # note\nB: y\n"},
           {"quoted key and value", "\"TOLLVANE_API_KEY\": 'sk-1'\nA: x\n", "A: x\n"},
           {"repeated key: every copy goes", "TOLLVANE_API_KEY: sk-1\nA: x\nTOLLVANE_API_KEY: sk-2\n", "A: x\n"},
           {"multi-line value", "TOLLVANE_API_KEY: >\n  sk-1\n  sk-2\nA: x\n", "A: x\n"},
           {"no key: untouched", "A: x   # mine\n", "A: x   # mine\n"},
           {"no file", std::nullopt, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dsh());
    fs::remove(creds());
    if (c.before) writeText(creds(), *c.before);
    auto err = ScrubDeepSeekHarnessCredential(launch());
    ASSERT_TRUE(err.ok()) << err.message();
    ASSERT_EQ(fs::exists(creds()), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(readText(creds()), *c.after);
      EXPECT_EQ(readText(creds()).find("sk-"), std::string::npos);
    }
  }
}

TEST_F(DeepSeekTest, ScrubRefusesALinkedCredentialsFile) {
  fs::create_directories(dsh());
  writeText(home_.home() / "keys.yaml", "TOLLVANE_API_KEY: sk-1\n");
  fs::create_symlink(home_.home() / "keys.yaml", creds());
  auto err = ScrubDeepSeekHarnessCredential(launch());
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.message(), "refuse unsafe DeepSeek Harness config path " + creds().string());
}

// The user's own credentials file keeps its quoting, anchors and comments at
// launch and at sign-out; what cannot be edited by lines is refused and left
// byte for byte.
TEST_F(DeepSeekTest, CredentialsKeepTheUsersStylesOrAreLeftAlone) {
  const std::string before =
      "# keys\nPIN: \"0123\"   # quoted on purpose\nbase: &b sk-other\n\"TOLLVANE_API_KEY\": 'old'\ncopy: *b\n";
  writeText(creds(), before);
  ASSERT_TRUE(prepare().ok());
  EXPECT_EQ(readText(creds()),
            "# keys\nPIN: \"0123\"   # quoted on purpose\nbase: &b sk-other\n\"TOLLVANE_API_KEY\": " +
                std::string(kGoldenKey) + "\ncopy: *b\n");
  ASSERT_TRUE(ScrubDeepSeekHarnessCredential(launch()).ok());
  EXPECT_EQ(readText(creds()), "# keys\nPIN: \"0123\"   # quoted on purpose\nbase: &b sk-other\ncopy: *b\n");

  for (const std::string text : {"{A: x, TOLLVANE_API_KEY: sk-1}\n", "TOLLVANE_API_KEY: &k sk-1\nB: *k\n"}) {
    SCOPED_TRACE(text);
    writeText(creds(), text);
    auto err = ScrubDeepSeekHarnessCredential(launch());
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.message().rfind("edit DeepSeek Harness config " + creds().string() + ": yaml: cannot change", 0), 0u)
        << err.message();
    EXPECT_EQ(readText(creds()), text);
  }
  writeText(creds(), "{A: x, TOLLVANE_API_KEY: old}\n");
  writeText(settings(), "a: 1\n");
  ASSERT_FALSE(prepare().ok());
  EXPECT_EQ(readText(creds()), "{A: x, TOLLVANE_API_KEY: old}\n");
  EXPECT_EQ(readText(settings()), "a: 1\n") << "neither file is written when one is refused";
}

// Every combination of surrounding content and shape of the managed path
// reads back with the entry in place, the root keys in their order and every
// comment of the user's text kept.
TEST_F(DeepSeekTest, EditsKeepCommentsAndOrderAcrossFileShapes) {
  const std::vector<std::string> prefixes = {"", "# top\n", "a: 1   # after a\n", "%YAML 1.2\n---\n"};
  const std::vector<std::string> sections = {
      "",
      "llm-pi-ai:\n  x: 1  # c1\n",
      "llm-pi-ai:\n  providers:\n    a: 1\n",
      "llm-pi-ai:\n  providers:\n    tollvane:\n      old: 1\n    b: {c: d}  # c2\n",
      "llm-pi-ai:\n    providers:   # c3\n        tollvane: old\n",
      "llm-pi-ai:\n  providers:\n    a:\n      - x\n      - y\n  # c4 trailing\n",
      "llm-pi-ai: {providers: {a: 1}}\n",
      "llm-pi-ai:\n  providers: &p\n    a: 1\nother: *p\n",
  };
  const std::vector<std::string> suffixes = {"", "z: [1, 2] # c5\n", "# end", "z: |\n  lit\n"};
  const auto wanted = deepSeekHarnessProviderNode(kGoldenBase, {model("m1")});
  for (const auto& pre : prefixes) {
    for (const auto& sec : sections) {
      for (const auto& suf : suffixes) {
        const std::string text = pre + sec + suf;
        SCOPED_TRACE(text);
        if (base::trimSpaceASCII(text).empty() || text.find(':') == std::string::npos) continue;
        writeText(settings(), text);
        auto env = prepare({model("m1")});
        if (sec.rfind("llm-pi-ai: {", 0) == 0) {
          // Flow style on the path cannot be edited by lines.
          ASSERT_FALSE(env.ok());
          EXPECT_EQ(readText(settings()), text);
          continue;
        }
        ASSERT_TRUE(env.ok()) << env.error().message();
        const std::string out = readText(settings());

        auto parsed = yamledit::parse(out);
        ASSERT_TRUE(parsed.ok()) << out;
        ASSERT_TRUE(parsed->root && parsed->root->isMapping()) << out;
        auto original = yamledit::parse(text);
        ASSERT_TRUE(original.ok());
        std::vector<std::string> before, after;
        for (const auto& p : original->root->pairs) before.push_back(p.first.value);
        for (const auto& p : parsed->root->pairs) after.push_back(p.first.value);
        if (!original->root->find("llm-pi-ai")) before.push_back("llm-pi-ai");
        EXPECT_EQ(after, before) << out;

        const yamledit::Node* entry = &*parsed->root;
        for (const char* k : {"llm-pi-ai", "providers", "tollvane"}) {
          const auto* p = entry->find(k);
          ASSERT_NE(p, nullptr) << k << " missing in\n" << out;
          entry = &p->second;
        }
        ASSERT_EQ(entry->pairs.size(), wanted.pairs.size()) << out;
        EXPECT_EQ(entry->find("baseURL")->second.value, "http://127.0.0.1:18080/v1");
        EXPECT_EQ(entry->find("models")->second.items.at(0).find("id")->second.value, "m1");

        // The user's comments stay.
        for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + 1)) {
          const std::string comment = text.substr(at, text.find('\n', at) - at);
          EXPECT_NE(out.find(comment), std::string::npos) << "lost " << comment << " in\n" << out;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tollvane::tools
