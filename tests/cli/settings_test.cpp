// `tollvane settings`: list, get, set, reset and the seven-row editor over
// settings.json in a temporary home.
#include "cli/cmd/settings/settings.h"

#include <fstream>
#include <thread>

#include "account_fixture.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd::settings {
namespace {

// Runs the settings command in process through settings::Run and checks its error, its printed
// text and the exact bytes of settings.json in the fixture's folder. A fixture test seeds the file
// with writeConfigFile, runs words, then reads f->out and file(); the editor tests also script the
// picks that stand in for key presses. The two tests at the end do without the fixture, because
// their threads need a context each: one has several runs share a folder, the other keeps two
// folders apart.
class SettingsTest : public testing_env::AccountCommandTest {
 protected:
  // Starts a new context first, so f->out and f->err hold this run's text alone, while the files
  // in the folder stay from one call to the next. A test that must prepare answers, picks or
  // variables calls fresh() and settings::Run itself, since run() would replace the context it
  // prepared.
  base::Error run(const app::Words& words, bool console = false) {
    fresh("", console);
    return settings::Run(f->ctx, words);
  }
  // A missing file reads as "", because the stream fails to open and the iterator starts at its
  // end. The set table relies on this: "" there means that a refused value wrote nothing.
  std::string file() {
    std::ifstream in(configDir_ / "settings.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(SettingsTest, ListWithoutATerminal) {
  // None of these is simply absent: China is shown as cn, TMUX is not folded to tmux and so is
  // listed as unset, and a stored false shows as off rather than unset.
  writeConfigFile("settings.json", R"({"gateway_region":"China","terminal_mode":"TMUX","dangerous_mode":false})");
  // No words and list must print the same text, and further words after list are ignored rather
  // than refused.
  for (const app::Words& w : {app::Words{}, app::Words{"list", "extra", "words"}}) {
    ASSERT_FALSE(run(w));
    EXPECT_EQ(f->out.str(),
              "Current settings\n"
              "  Language: (default: en)\n"
              "  Launcher menu layout: grouped (single screen)\n"
              "  Gateway region: cn\n"
              "  Terminal mode: unset\n"
              "  Codex hook trust bypass: unset\n"
              "  Dangerous mode: off\n"
              "\nSettings file: " +
                  (configDir_ / "settings.json").string() + "\n");
  }
  EXPECT_FALSE(run({"list", "--help"}));
  // rfind with position 0 can match at the very start or not at all, so a result of 0 means that
  // the text begins with this line.
  EXPECT_EQ(f->out.str().rfind("tollvane settings — view / change CLI preferences\n", 0), 0u);
  EXPECT_EQ(run({"lst"}).message(), "unknown 'settings' subcommand \"lst\"");
}

TEST_F(SettingsTest, Get) {
  struct Case {
    std::string stored, key, out, err;
  };
  // An absent key prints its default for the layout and the region, unset for the modes, and a
  // blank line for the language. get prints the stored TMUX as it is, though list calls the same
  // value unset. Key names are matched by exact case, and tool_models is refused although the file
  // may hold it.
  const std::vector<Case> cases = {
      {"{}", "language", "\n", ""},
      {"{}", "menu_layout", "grouped\n", ""},
      {"{}", "gateway_region", "global\n", ""},
      {R"({"gateway_region":"china"})", "gateway_region", "cn\n", ""},
      {"{}", "terminal_mode", "unset\n", ""},
      {R"({"terminal_mode":"TMUX"})", "terminal_mode", "TMUX\n", ""},
      {R"({"dangerous_mode":true})", "dangerous_mode", "true\n", ""},
      {"{}", "codex_hook_trust_bypass", "unset\n", ""},
      {"{}", "Language", "", "unknown setting key \"Language\""},
      {"{}", "tool_models", "", "unknown setting key \"tool_models\""},
  };
  for (const auto& c : cases) {
    writeConfigFile("settings.json", c.stored);
    EXPECT_EQ(run({"get", c.key}).message(), c.err) << c.key;
    EXPECT_EQ(f->out.str(), c.out) << c.key;
  }
  EXPECT_EQ(run({"get"}).message(), "usage: tollvane settings get <key>");
  // A file that does not parse fails the command even for a key that would have a default. The
  // test compares the start of the message, as the rest is the parser's own text.
  writeConfigFile("settings.json", "{broken");
  EXPECT_EQ(run({"get", "language"}).message().rfind("parse settings: ", 0), 0u);
}

TEST_F(SettingsTest, SetValidatesAndStores) {
  struct Case {
    std::string key, value, err, file;
  };
  // Accepted values are stored in one canonical form: " ZH-tw " becomes zh-TW, China becomes cn, 1
  // becomes true and False becomes false. An empty region is a valid value and is stored as
  // global. The last column is the whole file, so a refused row expects "".
  const std::vector<Case> cases = {
      {"language", " ZH-tw ", "", "{\n  \"language\": \"zh-TW\"\n}"},
      {"language", "pt", "invalid language; supported: en, de, es, fr, ja, ko, zh, zh-TW", ""},
      {"menu_layout", "Nested", "", "{\n  \"menu_layout\": \"nested\"\n}"},
      {"menu_layout", "flat", "menu_layout must be 'grouped' or 'nested'", ""},
      {"terminal_mode", "TMUX", "", "{\n  \"terminal_mode\": \"tmux\"\n}"},
      {"terminal_mode", "x", "terminal_mode must be native or tmux", ""},
      {"gateway_region", "China", "", "{\n  \"gateway_region\": \"cn\"\n}"},
      {"gateway_region", "", "", "{\n  \"gateway_region\": \"global\"\n}"},
      {"gateway_region", "eu", "gateway_region must be global or cn", ""},
      {"dangerous_mode", "1", "", "{\n  \"dangerous_mode\": true\n}"},
      {"codex_hook_trust_bypass", "False", "", "{\n  \"codex_hook_trust_bypass\": false\n}"},
      {"dangerous_mode", "yes", "dangerous_mode must be true or false", ""},
      {"Language", "en", "unknown setting key \"Language\"", ""},
  };
  for (const auto& c : cases) {
    i18n::SetLanguage("en");  // a stored language takes effect at once
    // Each row starts without a file; otherwise the language stored by the first row would turn up
    // in the files expected later. Removing a file that a refused row never wrote is no error.
    std::filesystem::remove(configDir_ / "settings.json");
    EXPECT_EQ(run({"set", c.key, c.value}).message(), c.err) << c.key << c.value;
    EXPECT_EQ(file(), c.file) << c.key << c.value;
    EXPECT_EQ(f->out.str(), c.err.empty() ? "Settings saved.\n" : "");
  }
  // A missing value is a usage error, unlike the empty value that gateway_region accepted in the
  // table.
  EXPECT_EQ(run({"set", "language"}).message(), "usage: tollvane settings set <key> <value>");

  // The language takes effect at once, for this process and its children.
  fresh();
  ASSERT_FALSE(settings::Run(f->ctx, {"set", "language", "ja"}));
  EXPECT_EQ(f->out.str(), "Settings saved.\n") << "confirmed in the old language";
  // The language lives in three places: the process-wide catalogue, the command's context and the
  // environment. A change has to reach each of them, so each is checked.
  EXPECT_EQ(i18n::Language(), "ja");
  EXPECT_EQ(f->ctx.language, "ja") << "the command's requests and children get it";
  EXPECT_EQ(f->env.get("TOLLVANE_LANG"), "ja");
}

TEST_F(SettingsTest, ResetWithoutATerminalSaysWhatItCleared) {
  writeConfigFile("settings.json", R"({"language":"de","tool_models":{"claude":"opus"}})");
  // Puts German in the same three places where set leaves a language, so that the checks below
  // show that reset clears every one of them.
  i18n::SetLanguage("de");
  fresh();
  f->env.set("TOLLVANE_LANG", "de");
  f->ctx.language = "de";
  ASSERT_FALSE(settings::Run(f->ctx, {"reset"}));
  EXPECT_EQ(file(), "{}");
  // The run began in German, yet the confirmation is in English: reset drops the language before
  // it confirms, whereas set confirms in the old one.
  EXPECT_EQ(f->out.str(), "Settings saved.\n");
  // The list names what the file held, including tool_models, which get refuses as a key.
  EXPECT_EQ(f->err.str(), "settings reset without a terminal; cleared: language, tool_models\n");
  EXPECT_EQ(i18n::Language(), "en");
  EXPECT_FALSE(f->env.get("TOLLVANE_LANG"));
  EXPECT_EQ(f->ctx.language, "") << "no language is passed on any more";
  // Without a terminal no question is asked; the line on standard error tells what was lost
  // instead.
  EXPECT_TRUE(f->prompter.asked.empty());

  EXPECT_EQ(run({"reset", "now"}).message(), "usage: tollvane settings reset [-y]");

  // On a terminal it asks; no keeps the file.
  writeConfigFile("settings.json", R"({"language":"de"})");
  fresh("", true);
  f->prompter.answers = {false};
  ASSERT_FALSE(settings::Run(f->ctx, {"reset"}));
  EXPECT_EQ(f->prompter.asked, (std::vector<std::string>{"Reset all CLI settings to defaults? [y/N]"}));
  EXPECT_EQ(f->out.str(), "Canceled.\n");
  EXPECT_EQ(file(), R"({"language":"de"})");
  // With -y no answer is scripted and the file is still cleared. On a terminal the line naming the
  // cleared keys is not printed.
  ASSERT_FALSE(run({"reset", "-y"}, true));
  EXPECT_EQ(file(), "{}");
  EXPECT_EQ(f->err.str(), "");
}

TEST_F(SettingsTest, EditorRows) {
  writeConfigFile("settings.json", R"({"dangerous_mode":true})");
  fresh("", true);
  // Dangerous mode -> unset; layout -> Esc (back to the list); Done.
  f->prompter.picks = {5, 2, 1, base::Result<int>(base::Error(cliprompt::ErrPickCancelled)), 7};
  ASSERT_FALSE(settings::Run(f->ctx, {}));
  ASSERT_EQ(f->prompter.asked.size(), 5u);
  EXPECT_EQ(f->prompter.asked[0],
            "Select a setting to change | Language: (default: en) | Launcher menu layout: grouped (single screen) | "
            "Gateway region: (default: global) | Terminal mode: unset | Codex hook trust bypass: unset | Dangerous "
            "mode: on | Default API key: not set | Done");
  EXPECT_EQ(f->prompter.asked[1], "Dangerous mode | on | off | unset");
  // The stored true is the first choice, on, so index 0 is preselected.
  EXPECT_EQ(f->prompter.preselected[1], 0);
  EXPECT_EQ(f->prompter.preselected[2], 5) << "the row picked last is preselected";
  EXPECT_EQ(f->prompter.asked[3], "Launcher menu layout | grouped (single screen) | nested (category picker)");
  EXPECT_EQ(file(), "{}") << "unset removes the key";
  // One line for two visits: leaving the layout list with Esc saves nothing.
  EXPECT_EQ(f->out.str(), "Settings saved.\n");

  // Esc on the main list ends with success; the language row switches at once.
  fresh("", true);
  // 0 opens the language row and 4 is ja, counting en, de, es and fr as 0 to 3. The main list
  // shown next has no pick left, which counts as Esc.
  f->prompter.picks = {0, 4};
  ASSERT_FALSE(settings::Run(f->ctx, {}));
  EXPECT_EQ(f->prompter.asked[1],
            "Language | en — English | de — Deutsch | es — Español | fr — Français | ja — 日本語 | ko — 한국어 | "
            "zh — 中文 | zh-TW — zh-TW");
  EXPECT_EQ(file(), "{\n  \"language\": \"ja\"\n}");
  EXPECT_EQ(f->env.get("TOLLVANE_LANG"), "ja");
}

TEST_F(SettingsTest, EditorDefaultKeyRowRunsTheKeyPicker) {
  svc.setTokens({{{"id", 3}, {"name", "laptop"}, {"status", 1}, {"group", ""}, {"key", "sk-three"}}});
  fresh("", true);
  // 6 is the Default API key row, 1 chooses laptop in the key picker and 7 is Done. asked[2] is
  // therefore the main list after the switch, which must already show the new key by its id.
  f->prompter.picks = {6, 1, 7};
  ASSERT_FALSE(settings::Run(f->ctx, {}));
  EXPECT_EQ(f->out.str(), "Default API key switched to laptop.\n");
  EXPECT_EQ(f->prompter.asked[2].find("Default API key: #3"), f->prompter.asked[2].find("Default API key"));
  EXPECT_EQ(store().Load()->RelayKey, "sk-three");
  EXPECT_FALSE(std::filesystem::exists(configDir_ / "settings.json")) << "the key row never writes settings.json";
}

// `settings set` runs on one folder at the same time, each changing its own
// key: every change reads the file afresh under the settings lock, so after
// each round every key holds that round's value and none was lost.
TEST(SettingsConcurrentSet, NoChangeIsLost) {
  testsupport::TempDir home;
  const std::filesystem::path dir = home.path() / "tollvane";
  // The two values alternate by round, so a lost change shows up as the value of the round before,
  // which is the other one.
  struct Key {
    std::string name, even, odd;
  };
  const std::vector<Key> keys = {{"menu_layout", "nested", "grouped"},
                                 {"terminal_mode", "tmux", "native"},
                                 {"gateway_region", "cn", "global"},
                                 {"dangerous_mode", "true", "false"},
                                 {"codex_hook_trust_bypass", "false", "true"}};
  std::vector<std::string> failures;
  for (int round = 0; round < 30; ++round) {
    std::vector<std::thread> runs;
    // Sized before the threads start, and each thread writes its own slot k, so no lock is needed.
    // The shared failures list is touched after the joins alone.
    std::vector<std::string> errors(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      // k is copied because the loop goes on changing it while the threads run; round can be taken
      // by reference, as the threads are joined before it moves on.
      runs.emplace_back([&, k] {
        testing_env::FakeContext f;
        f.setConfigDir(dir);
        const std::string& value = round % 2 == 0 ? keys[k].even : keys[k].odd;
        if (base::Error e = settings::Run(f.ctx, {"set", keys[k].name, value})) errors[k] = e.message();
      });
    }
    for (auto& t : runs) t.join();
    for (const auto& e : errors)
      if (!e.empty()) failures.push_back(e);
    for (const Key& key : keys) {
      // Reads back through the command itself, with a new context for each key, so f.out holds
      // that one value and its newline.
      testing_env::FakeContext f;
      f.setConfigDir(dir);
      ASSERT_FALSE(settings::Run(f.ctx, {"get", key.name}));
      const std::string& want = round % 2 == 0 ? key.even : key.odd;
      if (f.out.str() != want + "\n")
        failures.push_back("round " + std::to_string(round) + ": " + key.name + " is " + f.out.str());
    }
  }
  EXPECT_EQ(failures, std::vector<std::string>{});
}

// Two runs of the command in one process at the same time, each through a
// context on its own configuration folder, while the process environment
// names a third: each reads and writes only its own folder.
TEST(SettingsContextFolder, TwoFoldersConcurrentlyInOneProcess) {
  testsupport::TempDir process, a, b;
  // This folder is the decoy: a run that took its folder from the environment instead of its
  // context would leave files here, and the last check would find them.
  testsupport::ScopedEnv env("XDG_CONFIG_HOME", process.path().string());
  struct Side {
    std::filesystem::path dir;
    std::string mode, region;
    std::vector<std::string> failures;
  };
  Side sides[] = {{a.path() / "tollvane", "tmux", "cn", {}}, {b.path() / "tollvane", "native", "global", {}}};
  // The lambda captures nothing and works on the Side it is given, so the two threads share no
  // test data and each fills its own failures.
  auto work = [](Side* side) {
    for (int i = 0; i < 40; ++i) {
      const app::Words runs[] = {{"set", "terminal_mode", side->mode},
                                 {"set", "gateway_region", side->region},
                                 {"get", "terminal_mode"},
                                 {"get", "gateway_region"},
                                 {"list"}};
      std::string printed;
      for (const app::Words& w : runs) {
        testing_env::FakeContext f;
        f.setConfigDir(side->dir);
        if (base::Error e = settings::Run(f.ctx, w)) side->failures.push_back(e.message());
        printed += f.out.str();
      }
      // Two confirmations and the two values read back. This is compared as the start of the text,
      // because the output of list follows it; list is checked by the path it names.
      const std::string want = "Settings saved.\nSettings saved.\n" + side->mode + "\n" + side->region + "\n";
      if (printed.rfind(want, 0) != 0) side->failures.push_back("printed: " + printed);
      if (printed.find("Settings file: " + (side->dir / "settings.json").string() + "\n") == std::string::npos)
        side->failures.push_back("list names another file: " + printed);
    }
  };
  std::thread ta(work, &sides[0]), tb(work, &sides[1]);
  ta.join();
  tb.join();
  for (const Side& side : sides) {
    EXPECT_EQ(side.failures, std::vector<std::string>{}) << side.dir;
    std::ifstream in(side.dir / "settings.json");
    // The file holds these two keys and no others. gateway_region comes first although
    // terminal_mode was set first, so the order is not that of the set calls.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "{\n  \"gateway_region\": \"" + side.region + "\",\n  \"terminal_mode\": \"" + side.mode + "\"\n}");
  }
  EXPECT_TRUE(std::filesystem::is_empty(process.path())) << "nothing goes to the environment's folder";
}

}  // namespace
}  // namespace tollvane::cmd::settings
