/*
 * Checks the translation tables and the code that picks and reads them. Each catalogue is compared
 * with the English one key by key, and the generator that merges the TOML fragments is run as a
 * separate program on small files. The chosen language is shared by the whole process, so tests
 * that change it use the LanguageGuard fixture, which sets English again. Detection takes its
 * variables through a function, so it is tested without touching the real environment.
 */
#include "cli/internal/i18n/i18n.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "cli/internal/i18n/catalogue_data.h"
#include "tests/support/temp_dir.h"

namespace tollvane::i18n {
namespace {

// The format placeholders of a text in order ("%s", "%.2f", "%q" …); "%%" is text.
std::vector<std::string> placeholders(std::string_view text) {
  // Flags, an optional index such as [2], width, precision, then the verb. The percent sign is in
  // the last set so that "%%" is consumed as a pair: otherwise the second half of "%%d" would
  // start a false "%d".
  static const std::regex verb(R"(%[-+# 0]*(\[\d+\])?(\d+|\*)?(\.(\d+|\*)?)?[a-zA-Z%])");
  std::vector<std::string> out;
  // The iterators point into this string, so it must be a named copy that outlives the loop.
  std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), verb); it != std::sregex_iterator(); ++it) {
    if (it->str() != "%%") out.push_back(it->str());
  }
  return out;
}

// Plain verbs take their arguments in order, so their sequence must match;
// explicitly indexed ones ("%[2]s") may move, so only their multiset must.
std::vector<std::string> comparable(std::vector<std::string> ph) {
  bool indexed = false;
  for (const auto& p : ph) indexed |= p.find('[') != std::string::npos;
  // One indexed verb is enough to sort the whole list. "%[2]q of %[1]s" and "%[1]s: %[2]q" both
  // become "%[1]s", "%[2]q". Sorting keeps repeats, so a verb used twice must be used twice in the
  // translation too.
  if (indexed) std::sort(ph.begin(), ph.end());
  return ph;
}

class LanguageGuard : public ::testing::Test {
 protected:
  // Runs after a failed assertion as well, so one failing test does not leave its language to the
  // next.
  void TearDown() override { SetLanguage("en"); }
};

TEST(Catalogues, AllEightLanguagesHaveTheSameKeysAndPlaceholders) {
  auto all = data::catalogues();
  ASSERT_EQ(all.size(), 8u);
  // Points into the list above and doubles as the mark by which the loop below skips English.
  const data::Catalogue* en = nullptr;
  for (const auto& c : all)
    if (c.code == "en") en = &c;
  ASSERT_NE(en, nullptr);
  ASSERT_GT(en->size, 0u);
  std::map<std::string_view, std::string_view> enTexts;
  for (std::size_t i = 0; i < en->size; ++i) enTexts[en->keyOf(en->entries[i])] = en->textOf(en->entries[i]);

  for (const auto& c : all) {
    if (&c == en) continue;
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < c.size; ++i) {
      const std::string_view key = c.keyOf(c.entries[i]), text = c.textOf(c.entries[i]);
      seen.insert(key);
      auto it = enTexts.find(key);
      if (it == enTexts.end()) {
        // Recorded without stopping, so one run reports each stray key and not just the first.
        ADD_FAILURE() << c.code << " has key " << key << " that English lacks";
        continue;
      }
      EXPECT_EQ(comparable(placeholders(text)), comparable(placeholders(it->second)))
          << "placeholders of " << key << " differ in " << c.code << ": \"" << text << "\"";
      EXPECT_FALSE(text.empty()) << c.code << " " << key;
    }
    // The other direction: the loop above finds keys English lacks, this one finds keys the
    // translation lacks.
    for (const auto& [k, _] : enTexts) EXPECT_TRUE(seen.count(k)) << c.code << " lacks key " << k;
  }
}

TEST(Catalogues, TablesAreSortedForLookup) {
  // Strictly less rules out equal neighbours as well, so a sorted table also has no key twice.
  for (const auto& c : data::catalogues())
    for (std::size_t i = 1; i < c.size; ++i) EXPECT_LT(c.keyOf(c.entries[i - 1]), c.keyOf(c.entries[i])) << c.code;
}

TEST(Placeholders, Extraction) {
  EXPECT_EQ(placeholders("a %s b %q %d %.2f 100%% %v %-10s"),
            (std::vector<std::string>{"%s", "%q", "%d", "%.2f", "%v", "%-10s"}));
  EXPECT_EQ(comparable(placeholders("%[2]q of %[1]s")), comparable(placeholders("%[1]s: %[2]q")));
  EXPECT_NE(comparable(placeholders("%s %d")), comparable(placeholders("%d %s")));
}

TEST_F(LanguageGuard, NormalizeAndSetLanguage) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"zh_TW.UTF-8", "zh-TW"},
      {"zh-Hant", "zh-TW"},
      {"ZH-HK", "zh-TW"},
      {"zh_MO", "zh-TW"},
      {"zh_CN.GB2312", "zh"},
      {"de_DE.UTF-8", "de"},
      {"english", "en"},
      {"en-GB", "en"},
      {" ja ", "ja"},
      {"ko_KR@euro", "ko"},
      {"fr", "fr"},
      {"es_MX", "es"},
      {"C", "en"},
      {"POSIX", "en"},
      {"pt_BR", "en"},
      {"", "en"},
  };
  for (const auto& tc : cases) {
    SetLanguage(tc.in);
    EXPECT_EQ(Language(), tc.want) << tc.in;
  }
  // normalize itself answers with an empty text for what it cannot match. SetLanguage is what
  // turns that into English, as the same two inputs show in the table.
  EXPECT_EQ(normalize("pt_BR"), "");
  EXPECT_EQ(normalize("C"), "");
}

TEST(LanguageDetection, SkipsUnmatchedValues) {
  std::map<std::string, std::string> env;
  // Holds the map by reference, so each change to it below is seen by the next call.
  auto detect = [&env] {
    return DetectFrom([&env](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  };
  EXPECT_EQ(detect(), "en");
  env["TOLLVANE_LANG"] = "";
  // Neither the empty variable above nor "C" ends the search, so LANG decides. The variables are
  // then filled from weakest to strongest: LC_MESSAGES beats LANG, LC_ALL beats both, and
  // TOLLVANE_LANG beats them all.
  env["LC_ALL"] = "C";
  env["LANG"] = "ja_JP.UTF-8";
  EXPECT_EQ(detect(), "ja");
  env["LC_MESSAGES"] = "ko_KR.UTF-8";
  EXPECT_EQ(detect(), "ko");
  env["LC_ALL"] = "fr_FR.UTF-8";
  EXPECT_EQ(detect(), "fr");
  env["TOLLVANE_LANG"] = "zh-TW";
  EXPECT_EQ(detect(), "zh-TW");
}

TEST_F(LanguageGuard, LookupFallsBackToEnglishThenKey) {
  SetLanguage("de");
  EXPECT_EQ(T("common.error_prefix"), "Fehler");
  EXPECT_EQ(T("no.such.key"), "no.such.key");
  SetLanguage("en");
  EXPECT_EQ(T("common.error_prefix"), "Error");
  EXPECT_EQ(T("no.such.key"), "no.such.key");
  EXPECT_TRUE(Has("common.error_prefix"));
  EXPECT_FALSE(Has("no.such.key"));
  SetLanguage("ko");
  EXPECT_EQ(Tf("account.unknown_sub", {"x"}), "알 수 없는 account 하위 명령 \"x\"");
}

TEST(Languages, AvailableOrder) {
  // English comes first, the rest follow by code.
  EXPECT_EQ(AvailableLanguages(), (std::vector<std::string>{"en", "de", "es", "fr", "ja", "ko", "zh", "zh-TW"}));
}

// The build step that merges the fragments: a key defined in two fragments of
// one language fails the build; the same key in different languages does not.
TEST(CatalogueCompiler, DuplicateKeyAcrossFragmentsFailsTheBuild) {
  testsupport::TempDir dir;
  auto write = [&](const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((dir / rel).parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the generator reads it.
    std::ofstream(dir / rel) << text;
  };
  write("locales/en.toml", "[common]\nyes = \"Yes\"\n");
  // The same key as in the English file, written as one quoted name instead of a table entry. The
  // duplicate check below needs both spellings to come out as "common.yes".
  write("locales/de.toml", "\"common.yes\" = \"Ja\"\n");
  write("locales/area/en.toml", "[other]\nx = \"X\"\n");
  const std::string gen = std::string(TOLLVANE_BINARY_DIR) + "/cli/tv_catalogue_gen";
  auto run = [&](std::vector<std::string> files) {
    platform::SpawnOptions opt;
    opt.argv = {gen, (dir / "out.cpp").string()};
    for (auto& f : files) opt.argv.push_back((dir / f).string());
    auto r = platform::run(opt, std::chrono::seconds(20));
    // Says only that the program ran to its end in time. The exit code is left to the callers, as
    // several of them expect a failure.
    EXPECT_TRUE(r.ok());
    return *r;
  };
  auto ok = run({"locales/en.toml", "locales/de.toml", "locales/area/en.toml"});
  EXPECT_EQ(ok.status.code, 0) << ok.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out.cpp"));

  write("locales/area/de.toml", "[common]\nyes = \"Jawohl\"\n");
  // Both German files define common.yes, and the file name alone ties them to one language, since
  // they lie in different folders.
  auto dup = run({"locales/en.toml", "locales/de.toml", "locales/area/de.toml"});
  EXPECT_NE(dup.status.code, 0);
  EXPECT_NE(dup.err.find("duplicate key \"common.yes\""), std::string::npos) << dup.err;

  write("locales/xx.toml", "a = \"b\"\n");
  EXPECT_NE(run({"locales/xx.toml"}).status.code, 0) << "an unknown language is refused";
  write("locales/area/fr.toml", "a = 1\n");
  EXPECT_NE(run({"locales/area/fr.toml"}).status.code, 0) << "a value that is not text is refused";
}

}  // namespace
}  // namespace tollvane::i18n
