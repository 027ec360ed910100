/*
 * Checks the escape sequences the style helpers write with colour on and the plain text they give
 * with it off, then process liveness and version resolution. The colour switch outlives a single
 * test, so the style tests set it first and their fixture turns it off afterwards, even when an
 * assertion failed.
 */
#include "cli/internal/style/style.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/internal/procstate/procstate.h"
#include "cli/internal/version/version.h"

namespace tollvane::style {
namespace {

class ColorGuard : public ::testing::Test {
 protected:
  void TearDown() override { SetColorEnabled(false); }
};

TEST_F(ColorGuard, StylesWithColour) {
  SetColorEnabled(true);
  // Bold ends with code 22, which resets the weight alone, so a surrounding colour survives; code
  // 0 would clear that as well.
  EXPECT_EQ(Bold("x"), "\x1b[1mx\x1b[22m");
  EXPECT_EQ(Color("x", Warn), "\x1b[33mx\x1b[0m");
  EXPECT_EQ(Color("x", Fail), "\x1b[31mx\x1b[0m");
  EXPECT_EQ(Color("x", Dim), "\x1b[90mx\x1b[0m");
  // A value outside the named kinds still gets a colour, the green that OK has in the badge below.
  EXPECT_EQ(Color("x", static_cast<Kind>(7)), "\x1b[32mx\x1b[0m");
  EXPECT_EQ(Badge("x", OK), "\x1b[7m\x1b[32mx\x1b[0m");
  EXPECT_EQ(Emph("a **b** c **d e**"), "a \x1b[1mb\x1b[22m c \x1b[1md e\x1b[22m");
}

TEST_F(ColorGuard, PlainWithoutColour) {
  SetColorEnabled(false);
  EXPECT_EQ(Bold("x"), "x");
  EXPECT_EQ(Color("x", Fail), "x");
  EXPECT_EQ(Badge("x", Warn), "x");
  // Markers are removed in pairs that enclose some text on one line. "****" encloses nothing and
  // stays, while "*****" encloses a single star and leaves "*".
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"a **b** c **d**", "a b c d"}, {"****", "****"}, {"**a\nb**", "**a\nb**"}, {"**x** **", "x **"}, {"*****", "*"}};
  for (const auto& tc : cases) EXPECT_EQ(Emph(tc.in), tc.want) << tc.in;
}

TEST(Procstate, Alive) {
  EXPECT_FALSE(procstate::Alive(0));
  EXPECT_FALSE(procstate::Alive(-5));
  EXPECT_TRUE(procstate::Alive(::getpid()));
}

TEST(Version, ResolveRule) {
  // The metadata replaces "dev" and "unknown" independently of each other. The commit is cut to 12
  // characters, and the true flag adds "-dirty".
  base::BuildInfo meta{"0.3.0", "0123456789abcdef0123", true};
  struct Case {
    std::string v, c;
    const base::BuildInfo* meta;
    std::string wantV, wantC;
  } cases[] = {
      {"1.2.3", "abc", &meta, "1.2.3", "abc"},
      {"dev", "unknown", nullptr, "dev", "unknown"},
      {"dev", "unknown", &meta, "0.3.0", "0123456789ab-dirty"},
      {"1.0.0", "unknown", &meta, "1.0.0", "0123456789ab-dirty"},
  };
  for (const auto& tc : cases) {
    auto r = version::resolveFrom(tc.v, tc.c, tc.meta);
    EXPECT_EQ(r.version, tc.wantV);
    EXPECT_EQ(r.commit, tc.wantC);
  }
  // "(devel)" and an empty commit carry no information, so the placeholders stay.
  base::BuildInfo devel{"(devel)", "", false};
  EXPECT_EQ(version::resolveFrom("dev", "unknown", &devel).version, "dev");
  EXPECT_EQ(version::resolveFrom("dev", "unknown", &devel).commit, "unknown");
  base::BuildInfo vtag{"v2.0.1", "abc", false};
  EXPECT_EQ(version::resolveFrom("dev", "unknown", &vtag).version, "2.0.1");
  EXPECT_EQ(version::resolveFrom("dev", "unknown", &vtag).commit, "abc");
}

}  // namespace
}  // namespace tollvane::style
