#include "sdk/sanitizer/mapping.h"

#include <re2/re2.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/sanitizer/placeholder.h"

namespace tollvane::sanitizer {
namespace {

const std::string kKey(32, '\x07');

std::string tokenOf(const std::string& placeholder) {
  return placeholder.substr(kPlaceholderPrefix.size(), kTokenLength);
}

TEST(Mapping, SameSecretSamePlaceholderAcrossMappingsWithOneKey) {
  Mapping m(kKey);
  const std::string a = m.PutOrGet("sk-first");
  EXPECT_EQ(m.PutOrGet("sk-first"), a);
  EXPECT_EQ(m.Size(), 1);
  EXPECT_EQ(a, placeholderForToken(deriveToken(kKey, "sk-first")));
  Mapping restarted(kKey);
  EXPECT_EQ(restarted.PutOrGet("sk-first"), a) << "a restart with the same key gives the same placeholder";
  EXPECT_EQ(*m.Lookup(tokenOf(a)), "sk-first");
  EXPECT_FALSE(m.Lookup(std::string(32, '0')).has_value());
  EXPECT_EQ(m.PutOrGet(""), "");
  EXPECT_EQ(m.Size(), 1);
}

TEST(Mapping, LeastRecentlyUsedIsEvictedAtTheCap) {
  Mapping m(kKey, kMappingCap);
  for (int i = 0; i < kMappingCap; ++i) m.PutOrGet("secret-" + std::to_string(i));
  EXPECT_EQ(m.Size(), kMappingCap);
  EXPECT_EQ(m.Evictions(), 0);
  const std::string kept = m.PutOrGet("secret-0");  // touched: now most recent
  const std::string evicted = placeholderForToken(deriveToken(kKey, "secret-1"));
  m.PutOrGet("secret-new");
  EXPECT_EQ(m.Size(), kMappingCap);
  EXPECT_EQ(m.Evictions(), 1);
  EXPECT_EQ(*m.Lookup(tokenOf(kept)), "secret-0");
  EXPECT_FALSE(m.Lookup(tokenOf(evicted)).has_value());
  EXPECT_EQ(m.PutOrGet("secret-1"), evicted) << "recorded anew under the same token";
  EXPECT_EQ(*m.Lookup(tokenOf(evicted)), "secret-1");
  EXPECT_EQ(m.Evictions(), 2);
  m.Reset();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Evictions(), 0);
  EXPECT_FALSE(m.Lookup(tokenOf(kept)).has_value());
}

TEST(Mapping, NoBoundAtZero) {
  Mapping m(kKey, 0);
  for (int i = 0; i < 50; ++i) m.PutOrGet(std::to_string(i));
  EXPECT_EQ(m.Size(), 50);
  EXPECT_EQ(m.Evictions(), 0);
}

TEST(Mapping, ConcurrentUseKeepsItConsistent) {
  Mapping m(kKey, 100);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&m, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string v = "v" + std::to_string((i * 7 + t) % 300);
        const std::string ph = m.PutOrGet(v);
        auto back = m.Lookup(tokenOf(ph));
        if (back) {
          EXPECT_EQ(*back, v);
        }
        (void)m.Size();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(m.Size(), 100);
  EXPECT_GT(m.Evictions(), 0);
}

TEST(ReplaceWith, KeepsTheTextAroundMatchesByteForByte) {
  Mapping m(kKey);
  const std::string text = "a\xff[AAA]\n[BB] z";
  std::vector<Match> ms{{3, 6, "AAA", "x"}, {9, 11, "BB", "x"}};
  EXPECT_EQ(ReplaceWith(text, ms, m), "a\xff[" + m.PutOrGet("AAA") + "]\n[" + m.PutOrGet("BB") + "] z");
  EXPECT_EQ(ReplaceWith(text, {}, m), text);
}

TEST(ScanAndReplaceText, ReplacesEverySecretAndLeavesOtherTextAlone) {
  Mapping m(kKey);
  const Detectors d = BuiltinDetectors();
  const std::string key = "sk-ant-" + std::string(30, 'q');
  EXPECT_EQ(ScanAndReplaceText("", d, m), "");
  EXPECT_EQ(ScanAndReplaceText("nothing here", d, m), "nothing here");
  EXPECT_EQ(ScanAndReplaceText("use " + key + " twice: " + key, d, m),
            "use " + m.PutOrGet(key) + " twice: " + m.PutOrGet(key));
  EXPECT_EQ(m.Size(), 1);
}

TEST(ScanAndReplaceText, SecretThatOnlyEndsAtAWordBoundaryAfterReplacementIsMasked) {
  // The AWS identifier is glued to an OpenAI key, so it has no word boundary
  // until that key becomes a placeholder ("<" is no word character).
  Mapping m(kKey);
  const std::string aws = "AKIA" + std::string(16, 'Q');
  const std::string openai = "sk-" + std::string(24, 'z');
  const std::string out = ScanAndReplaceText(aws + openai, BuiltinDetectors(), m);
  EXPECT_EQ(out, m.PutOrGet(aws) + m.PutOrGet(openai));
  EXPECT_TRUE(Scan(out, BuiltinDetectors()).empty());
}

}  // namespace
}  // namespace tollvane::sanitizer
