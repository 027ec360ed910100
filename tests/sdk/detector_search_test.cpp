// The built-in detectors look only where a match can begin; these tests hold
// them to what RE2's own search over the whole text finds.
#include <re2/re2.h>

#include <string>

#include <gtest/gtest.h>

#include "sdk/sanitizer/detector.h"

namespace tollvane::sanitizer {
namespace {

// The same patterns and tests, compiled anew: not recognised as built-in, so
// searched by RE2 from the start of the text.
Detectors searchedWhole(const Detectors& ds) {
  Detectors out;
  for (const auto& d : ds) {
    const auto& rd = dynamic_cast<const RegexDetector&>(*d);
    auto re = std::make_shared<const re2::RE2>(rd.regex()->pattern(), rd.regex()->options());
    out.push_back(std::make_shared<RegexDetector>(rd.Name(), re, rd.validator()));
  }
  return out;
}

TEST(DetectorSearch, SameMatchesAsASearchOfTheWholeText) {
  const Detectors all = AllBuiltinDetectors();
  const Detectors oracle = searchedWhole(all);
  const std::string texts[] = {
      "",
      "plain prose without anything",
      "export K=sk-proj-Ab3dE5gH7jK9mN1pQ2sT4vW6yZ8 and sk-ant-api03-abcdefghijklmnopqrstuvwx",
      "sk-sk-sk-sk-sk-sk-sk-sk-sk-sk-sk-sk-sk-sk",
      "gsk_aaaaaaaaaaaaaaaaaaaaaaaa_ gsk_bbbbbbbbbbbbbbbbbbbbbbbbbb xgsk_cccccccccccccccccccccccc",
      "AKIAIOSFODNN7EXAMPLE AKIAIOSFODNN7EXAMPLEX xAKIAIOSFODNN7EXAMPLE ASIAIOSFODNN7EXAMPLE",
      "AIzaSyA1234567890abcdefghijklmnopqrstu AIzaSyA1234567890abcdefghijklmnopqrstuv",
      "ghp_" + std::string(36, 'a') + " github_pat_" + std::string(60, 'b') + " gho_short",
      "github_pat_github_pat_" + std::string(70, 'c'),
      "xoxb-1234567890-abc xoxz-1234567890 xoxp-12345",
      "sk_live_" + std::string(24, 'd') + " rk_test_" + std::string(24, 'e') + " sk_test_short",
      "-----BEGIN RSA PRIVATE KEY-----\nabc\n-----END RSA PRIVATE KEY----- -----BEGIN CERT-----",
      "-----BEGIN PRIVATE KEY----- -----BEGIN PRIVATE KEY-----x-----END EC PRIVATE KEY-----",
      "hf_" + std::string(22, 'f') + " r8_" + std::string(22, 'g') + " ahf_" + std::string(22, 'h'),
      "gsk_" + std::string(30, 'i') + "sk-ant-" + std::string(30, 'j'),
      "card 4111 1111 1111 1111 and id 11010519491231002X, 4111-1111-1111-1112",
      "A_-A-_Ask-AKIA_AIza-----BEGIN -----",
  };
  for (const auto& t : texts) {
    EXPECT_EQ(Scan(t, all), Scan(t, oracle)) << t;
    for (std::size_t i = 0; i < all.size(); ++i)
      EXPECT_EQ(all[i]->Find(t), oracle[i]->Find(t)) << all[i]->Name() << ": " << t;
  }
}

}  // namespace
}  // namespace tollvane::sanitizer
