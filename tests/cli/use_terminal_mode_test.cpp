// Terminal mode of a launch and the tmux re-entry form; the proxy check.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/platform/process.h"
#include "cli/wiring/real_context.h"
#include "cli/cmd/use/picker_install.h"
#include "cli/cmd/use/terminal_mode.h"
#include "fake_context.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd {
namespace {

using W = std::vector<std::string>;

// Exercises the terminal mode of a launch from stored setting to refusal, plus the two checks
// around it: unpacking a tmux re-entry payload from the environment and naming the variable when
// only an all-purpose proxy is set. Nothing touches the real environment or a real picker:
// variables sit in a fake map, and lambdas stand in for asking and saving. State is local to each
// test, but calls inside a test build on each other, as when a second read finds the payload
// already cleared.
TEST(TmuxReentry, DecodesAndClearsTheEnvironment) {
  testing_env::FakeEnvironment env;
  env.vars = {{"TOLLVANE_TMUX_USE_ARGS", base::base64Encode(R"(["codex","--","--version"])", base::Base64::RawURL)},
              {"TOLLVANE_TMUX_STATUS_SOCKET", "/tmp/s"},
              {"TOLLVANE_TMUX_ENVIRONMENT_FILE", "/tmp/e"},
              {"OTHER", "kept"}};
  auto r = consumeTmuxUseArgs(env, {kTmuxReentryFlag});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, (W{"codex", "--", "--version"}));
  EXPECT_EQ(env.vars, (std::map<std::string, std::string>{{"OTHER", "kept"}})) << "the re-entry variables are cleared";
  auto missing = consumeTmuxUseArgs(env, {kTmuxReentryFlag});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "tmux reentry payload is missing");
  // The payload is gone by now, yet the error speaks of arguments: the word count is judged before
  // the payload is looked up.
  auto extra = consumeTmuxUseArgs(env, {kTmuxReentryFlag, "codex"});
  ASSERT_FALSE(extra.ok());
  EXPECT_EQ(extra.error().message(), "invalid tmux reentry arguments");
  // The flag counts only as the first word. Elsewhere the words come back untouched, even with no
  // payload set.
  EXPECT_EQ(*consumeTmuxUseArgs(env, {"codex", kTmuxReentryFlag}), (W{"codex", kTmuxReentryFlag}));
}

TEST(TmuxReentry, PayloadForms) {
  const std::string arr = base::base64Encode("[]", base::Base64::RawURL);
  EXPECT_EQ(*decodeTmuxUseArgs(arr), W{});
  // The text is 5 bytes, so this variant ends in one "=", which the unpadded decoder must refuse.
  auto padded = decodeTmuxUseArgs(base::base64Encode("[\"a\"]", base::Base64::URL));
  ASSERT_FALSE(padded.ok());
  EXPECT_EQ(padded.error().message().rfind("decode tmux launch arguments: ", 0), 0u);
  // Four characters is a valid length; "+" and "/" fail because the URL alphabet uses "-" and "_"
  // instead.
  auto slash = decodeTmuxUseArgs("a+/b");
  ASSERT_FALSE(slash.ok());
  EXPECT_EQ(slash.error().message().rfind("decode tmux launch arguments: ", 0), 0u);
  // Valid Base64 and valid JSON but not an array, so the failure moves from the decode step to the
  // parse step.
  auto object = decodeTmuxUseArgs(base::base64Encode("{}", base::Base64::RawURL));
  ASSERT_FALSE(object.ok());
  EXPECT_EQ(object.error().message().rfind("parse tmux launch arguments: ", 0), 0u);
}

TEST(TerminalMode, StoredAskedAndRefused) {
  testsupport::TempHome home;
  int asked = 0, saved = 0;
  auto pick = [&]() -> base::Result<std::string> {
    ++asked;
    return std::string("native");
  };
  auto save = [&](const config::Settings&) -> base::Error {
    ++saved;
    return {};
  };
  config::Settings s;
  // An empty setting asks once, saves once and is filled in place, so the second call below finds
  // "native" and both counters stay at 1.
  EXPECT_EQ(*resolveTerminalMode(s, pick, save), "native");
  EXPECT_EQ(s.TerminalMode, "native");
  EXPECT_EQ(*resolveTerminalMode(s, pick, save), "native");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(saved, 1);

  // Matching is case-sensitive, and a bad stored value is an error rather than a reason to ask
  // again.
  s.TerminalMode = "Native";
  auto bad = resolveTerminalMode(s, pick, save);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            "invalid terminal_mode \"Native\"; use `tollvane settings set terminal_mode native|tmux`");

  // Emptied so that the call reaches the picker, whose answer is validated too.
  s.TerminalMode.clear();
  auto odd = resolveTerminalMode(
      s, [] { return base::Result<std::string>(std::string("screen")); }, save);
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().message(), "terminal picker returned invalid mode \"screen\"");

  auto tmux = applyTerminalMode("tmux", {});
  ASSERT_TRUE(tmux);
  EXPECT_EQ(tmux.message(),
            "tmux terminal mode is not supported on Windows; run `tollvane settings set terminal_mode native`");
  EXPECT_FALSE(applyTerminalMode("native", {}));

  auto opts = terminalModePickerOptions(false);
  EXPECT_EQ(opts.values, (W{"native", "tmux"}));
  // Runs parallel to values by index: tmux stays listed but is marked as not selectable.
  EXPECT_EQ(opts.unavailable, (std::vector<bool>{false, true}));
  // One reason only: the picker's own for an unavailable row.
  EXPECT_EQ(opts.labels, (W{"native terminal", "tmux session"}));
  EXPECT_EQ(terminalModePickerOptions(true).unavailable, (std::vector<bool>{false, false}));
}

TEST(ProxyCheck, AllProxyOnly) {
  struct Case {
    // An absent optional leaves the variable unset, while a blank string sets it. Blank counts as
    // unset: "  " in https_proxy still yields ALL_PROXY, and " " in ALL_PROXY falls through to
    // all_proxy.
    std::optional<std::string> https, httpsLower, all, allLower;
    std::string want;
  } cases[] = {
      {std::nullopt, "  ", "socks5://p", std::nullopt, "ALL_PROXY"},
      {"http://p", std::nullopt, "socks5://p", std::nullopt, ""},
      {std::nullopt, std::nullopt, " ", "socks5://p", "all_proxy"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    testing_env::FakeEnvironment env;
    const auto set = [&env](const char* name, const std::optional<std::string>& value) {
      if (value) env.vars[name] = *value;
    };
    set("HTTPS_PROXY", c.https);
    set("https_proxy", c.httpsLower);
    set("ALL_PROXY", c.all);
    set("all_proxy", c.allLower);
    EXPECT_EQ(allProxyOnlyEgressVar(env), c.want);
  }
}

}  // namespace
}  // namespace tollvane::cmd
