#include "cli/internal/tools/qwen.h"

#include <gtest/gtest.h>

#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers2_fixture.h"

namespace tollvane::tools {
namespace {

using namespace tollvane::tools::testing;

class QwenTest : public WriterTest {
 protected:
  QwenTest() : cwd_(workspace()) {
    env_.set(kQwenSystemSettingsEnv, (home_.home() / "etc-qwen-settings.json").string());
  }
  fs::path workspace() const {
    fs::create_directories(home_.home() / "project");
    return home_.home() / "project";
  }
  fs::path systemFile() const { return home_.home() / "etc-qwen-settings.json"; }
  fs::path workspaceFile() const { return home_.home() / "project" / ".qwen" / "settings.json"; }

  ScopedCwd cwd_;
};

TEST_F(QwenTest, LaunchModelsGiveAPreparedHomeWithTheRelayCatalogue) {
  auto env = prepareQwenCodeWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
  ASSERT_TRUE(env.ok()) << env.error().message();
  const fs::path home = preparedHome(*env);
  EXPECT_EQ(env->at(kQwenHomeEnv), home.string());
  expectGolden("qwen/env.txt", envText(*env));
  expectGolden("qwen/settings.json", ownerOnlyText(home / "settings.json"));
}

TEST_F(QwenTest, WithoutModelsThePersistentHomeIsHandedOverUntouched) {
  for (const auto& prepare : std::vector<std::function<base::Result<EnvMap>()>>{
           [this] { return prepareQwenCode(kGoldenBase, kGoldenKey, launch()); },
           [this] { return prepareQwenCodeWithModels(kGoldenBase, kGoldenKey, {}, launch()); }}) {
    // An override that would refuse a catalogue launch is not even looked at.
    writeText(workspaceFile(), R"({"modelProviders":{"openai":[]}})");
    auto env = prepare();
    ASSERT_TRUE(env.ok()) << env.error().message();
    const fs::path persistent = home_.configDir() / "qwen-home";
    EXPECT_EQ(*env, (EnvMap{{kQwenHomeEnv, persistent.string()}}));
    EXPECT_TRUE(fs::is_directory(persistent));
    EXPECT_EQ(fileMode(persistent), 0700u);
    EXPECT_TRUE(fs::is_empty(persistent));
    EXPECT_EQ(preparedHomes(), 0u);
  }
}

TEST_F(QwenTest, PersistentHomeThatCannotBeCreated) {
  writeText(home_.home() / "blocker", "a file where a folder should be");
  auto env = prepareQwenCode(kGoldenBase, kGoldenKey,
                             env_.launch(home_, config::Store(home_.home() / "blocker" / "tollvane")));
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message().rfind("create qwen-home: ", 0), 0u) << env.error().message();
}

TEST(QwenCommentsTest, StripsCommentsKeepingLengthAndLines) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"{\"a\": 1} // trailing\n", "{\"a\": 1}            \n"},
      {"{/* one\r\n two */\"a\":1}", "{      \r\n       \"a\":1}"},
      {R"({"u": "http://x//y", "b": "/* no */"})", R"({"u": "http://x//y", "b": "/* no */"})"},
      {R"({"q": "a\"//b"} //c)", R"({"q": "a\"//b"}    )"},
      {R"({"q": "a\\"//c)", R"({"q": "a\\"   )"},
      {"{\"a\":1/2}/", "{\"a\":1/2}/"},
      {"// only\n{}", "       \n{}"},
      {"{}/**/", "{}    "},
  };
  for (const auto& c : cases) {
    auto out = stripJSONComments(c.in);
    ASSERT_TRUE(out.ok()) << c.in;
    EXPECT_EQ(*out, c.want) << c.in;
    EXPECT_EQ(out->size(), c.in.size());
  }
  for (const char* bad : {"{} /* never closed", "{} /*", "{} /* almost *"}) {
    auto out = stripJSONComments(bad);
    ASSERT_FALSE(out.ok()) << bad;
    EXPECT_EQ(out.error().message(), "unterminated block comment");
  }
}

TEST_F(QwenTest, HigherPrecedenceSettingsAreChecked) {
  struct Case {
    const char* name;
    std::optional<std::string> system, workspace;
    std::string wantError;  // empty: the launch may go ahead; "%S"/"%W" stand for the paths
  };
  const std::string overrideMsg =
      " define modelProviders.openai and would override Tollvane's live catalog; remove that entry or launch "
      "from a workspace without the override";
  const Case cases[] = {
      {"no files", std::nullopt, std::nullopt, ""},
      {"workspace openai null", std::nullopt, R"({"modelProviders":{"openai":null}})",
       "Qwen workspace settings %W" + overrideMsg},
      {"workspace other providers", std::nullopt, R"({"modelProviders":{"anthropic":[]}})", ""},
      {"workspace providers not an object", std::nullopt, R"({"modelProviders":["openai"]})", ""},
      {"system openai with comments", "// admin\n{/* x */\"modelProviders\": {\"openai\": [] }}", std::nullopt,
       "Qwen administrator system settings %S" + overrideMsg},
      {"system enforces openai", R"({"security":{"auth":{"enforcedType":"openai"}}})", std::nullopt, ""},
      {"system enforces OpenAI", R"({"security":{"auth":{"enforcedType":"OpenAI"}}})", std::nullopt,
       "Qwen administrator policy enforces auth type \"OpenAI\"; Tollvane qwen-code requires openai"},
      {"system enforces quoted text", R"({"security":{"auth":{"enforcedType":"qwen\"oauth"}}})", std::nullopt,
       "Qwen administrator policy enforces auth type \"qwen\\\"oauth\"; Tollvane qwen-code requires openai"},
      {"system enforces empty", R"({"security":{"auth":{"enforcedType":""}}})", std::nullopt, ""},
      {"system enforced type not text", R"({"security":{"auth":{"enforcedType":7}}})", std::nullopt, ""},
      {"system auth not object", R"({"security":{"auth":"qwen"}})", std::nullopt, ""},
      {"workspace enforced type ignored", std::nullopt, R"({"security":{"auth":{"enforcedType":"gemini"}}})", ""},
      {"system checked before workspace", R"({"security":{"auth":{"enforcedType":"gemini"}}})",
       R"({"modelProviders":{"openai":[]}})",
       "Qwen administrator policy enforces auth type \"gemini\"; Tollvane qwen-code requires openai"},
      {"system not an object", "[1, 2]", std::nullopt, "parse Qwen administrator system settings %S: "},
      {"workspace unterminated comment", std::nullopt, "{} /* open",
       "parse Qwen workspace settings %W: unterminated block comment"},
      {"workspace broken JSON", std::nullopt, "{\"a\": }", "parse Qwen workspace settings %W: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(systemFile());
    fs::remove(workspaceFile());
    if (c.system) writeText(systemFile(), *c.system);
    if (c.workspace) writeText(workspaceFile(), *c.workspace);
    const std::string want =
        replaceAll(replaceAll(c.wantError, "%S", systemFile().string()), "%W", workspaceFile().string());

    base::Error err = validateQwenModelProviderPrecedence(launch());
    if (want.empty()) {
      EXPECT_FALSE(err) << err.message();
      continue;
    }
    ASSERT_TRUE(err);
    if (want.back() == ' ') {
      EXPECT_EQ(err.message().rfind(want, 0), 0u) << err.message();
    } else {
      EXPECT_EQ(err.message(), want);
    }
    // A refused launch creates nothing.
    auto env = prepareQwenCodeWithModels(kGoldenBase, kGoldenKey, goldenModels(), launch());
    ASSERT_FALSE(env.ok());
    EXPECT_EQ(env.error().message(), err.message());
    EXPECT_EQ(preparedHomes(), 0u);
  }
}

TEST_F(QwenTest, UnreadableSettingsRefuseTheLaunch) {
  fs::create_directories(workspaceFile());  // a folder where the file should be
  base::Error err = validateQwenModelProviderPrecedence(launch());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("read Qwen workspace settings " + workspaceFile().string() + ": ", 0), 0u)
      << err.message();
}

TEST(QwenSystemPathTest, VariableWinsExactlyAsSetElseThePlatformDefault) {
  EXPECT_EQ(qwenSystemSettingsPath(std::string(" /opt/q.json "), QwenOS::Linux), " /opt/q.json ");
  EXPECT_EQ(qwenSystemSettingsPath(std::string(), QwenOS::Windows), "C:\\ProgramData\\qwen-code\\settings.json");
  EXPECT_EQ(qwenSystemSettingsPath(std::nullopt, QwenOS::Windows), "C:\\ProgramData\\qwen-code\\settings.json");
  EXPECT_EQ(qwenSystemSettingsPath(std::nullopt, QwenOS::Linux), "/etc/qwen-code/settings.json");
}

TEST(QwenEntriesTest, OneEntryPerModelInLaunchOrderWithNameEqualToID) {
  auto entries = qwenModelEntries("http://h/", {model("b-2"), model("a-1"), model("b-2")});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, "b-2");
  EXPECT_EQ(entries[0].name, "b-2");
  EXPECT_EQ(entries[1].id, "a-1");
  EXPECT_EQ(entries[0].envKey, "OPENAI_API_KEY");
  EXPECT_EQ(entries[0].baseUrl, "http://h/v1");
}

}  // namespace
}  // namespace tollvane::tools
