#include "cli/internal/i18n/i18n.h"

#include <stdlib.h>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/internal/i18n/catalogue_data.h"

namespace tollvane::i18n {
namespace {

// The format placeholders of a text in order ("%s", "%.2f", "%q" …); "%%" is text.
std::vector<std::string> placeholders(std::string_view text) {
  static const std::regex verb(R"(%[-+# 0]*(\[\d+\])?(\d+|\*)?(\.(\d+|\*)?)?[a-zA-Z%])");
  std::vector<std::string> out;
  std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), verb); it != std::sregex_iterator(); ++it) {
    if (it->str() != "%%") out.push_back(it->str());
  }
  return out;
}

class LanguageGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"TOLLVANE_LANG", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* cur = ::getenv(v);
      saved_[v] = cur ? std::optional<std::string>(cur) : std::nullopt;
      ::unsetenv(v);
    }
  }
  void TearDown() override {
    SetLanguage("en");
    for (auto& [k, v] : saved_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Catalogues, AllEightLanguagesHaveTheSameKeysAndPlaceholders) {
  auto all = data::catalogues();
  ASSERT_EQ(all.size(), 8u);
  const data::Catalogue* en = nullptr;
  for (const auto& c : all)
    if (c.code == "en") en = &c;
  ASSERT_NE(en, nullptr);
  ASSERT_GT(en->size, 0u);
  std::map<std::string_view, std::string_view> enTexts;
  for (std::size_t i = 0; i < en->size; ++i) enTexts[en->entries[i].key] = en->entries[i].text;

  for (const auto& c : all) {
    if (&c == en) continue;
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < c.size; ++i) {
      const auto& e = c.entries[i];
      seen.insert(e.key);
      auto it = enTexts.find(e.key);
      if (it == enTexts.end()) {
        ADD_FAILURE() << c.code << " has key " << e.key << " that English lacks";
        continue;
      }
      EXPECT_EQ(placeholders(e.text), placeholders(it->second))
          << "placeholders of " << e.key << " differ in " << c.code << ": \"" << e.text << "\"";
      EXPECT_FALSE(e.text.empty()) << c.code << " " << e.key;
    }
    for (const auto& [k, _] : enTexts) EXPECT_TRUE(seen.count(k)) << c.code << " lacks key " << k;
  }
}

TEST(Catalogues, TablesAreSortedForLookup) {
  for (const auto& c : data::catalogues())
    for (std::size_t i = 1; i < c.size; ++i) EXPECT_LT(c.entries[i - 1].key, c.entries[i].key) << c.code;
}

TEST(Placeholders, Extraction) {
  EXPECT_EQ(placeholders("a %s b %q %d %.2f 100%% %v %-10s"),
            (std::vector<std::string>{"%s", "%q", "%d", "%.2f", "%v", "%-10s"}));
}

TEST_F(LanguageGuard, NormalizeAndSetLanguage) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"zh_TW.UTF-8", "zh-TW"}, {"zh-Hant", "zh-TW"}, {"ZH-HK", "zh-TW"}, {"zh_MO", "zh-TW"},
      {"zh_CN.GB2312", "zh"},   {"de_DE.UTF-8", "de"}, {"english", "en"},  {"en-GB", "en"},
      {" ja ", "ja"},           {"ko_KR@euro", "ko"},  {"fr", "fr"},       {"es_MX", "es"},
      {"C", "en"},              {"POSIX", "en"},       {"pt_BR", "en"},    {"", "en"},
  };
  for (const auto& tc : cases) {
    SetLanguage(tc.in);
    EXPECT_EQ(Language(), tc.want) << tc.in;
  }
  EXPECT_EQ(normalize("pt_BR"), "");
  EXPECT_EQ(normalize("C"), "");
}

TEST_F(LanguageGuard, DetectFromEnvSkipsUnmatchedValues) {
  EXPECT_EQ(DetectFromEnv(), "en");
  ::setenv("TOLLVANE_LANG", "", 1);
  ::setenv("LC_ALL", "C", 1);
  ::setenv("LANG", "ja_JP.UTF-8", 1);
  EXPECT_EQ(DetectFromEnv(), "ja");
  ::setenv("LC_MESSAGES", "ko_KR.UTF-8", 1);
  EXPECT_EQ(DetectFromEnv(), "ko");
  ::setenv("TOLLVANE_LANG", "zh-TW", 1);
  EXPECT_EQ(DetectFromEnv(), "zh-TW");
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
  EXPECT_EQ(AvailableLanguages(), (std::vector<std::string>{"en", "de", "es", "fr", "ja", "ko", "zh", "zh-TW"}));
}

}  // namespace
}  // namespace tollvane::i18n
