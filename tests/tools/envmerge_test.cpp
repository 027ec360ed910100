#include <gtest/gtest.h>

#include "cli/internal/tools/envmerge.h"

namespace tollvane::tools {
namespace {

using Env = platform::Env;

TEST(MergeEnvRemoving, PosixKeepsNamesExact) {
  Env inherited = {{"PATH", "/bin"}, {"HTTPS_PROXY", "corp"},          {"https_proxy", "corp2"},
                   {"KEEP", "1"},    {"TOLLVANE_RELAY_KEY", "secret"}, {"BOTH", "old"}};
  EnvMap overlay = {{"HTTPS_PROXY", "http://127.0.0.1:1"}, {"BOTH", "new"}, {"EMPTY", ""}, {"NEW", "n"}};
  EnvRemovals removals = {"https_proxy", "tollvane_relay_key", "BOTH"};
  Env got = mergeEnvRemoving(inherited, overlay, removals, "linux");
  // Removal names match exactly here: "tollvane_relay_key" leaves TOLLVANE_RELAY_KEY.
  Env want = {{"PATH", "/bin"}, {"HTTPS_PROXY", "http://127.0.0.1:1"},
              {"KEEP", "1"},    {"TOLLVANE_RELAY_KEY", "secret"},
              {"BOTH", "new"},  {"EMPTY", ""},
              {"NEW", "n"}};
  // BOTH is on the removal list and in the overlay: the overlay wins (appended).
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST(MergeEnvRemoving, WindowsIgnoresCase) {
  Env inherited = {{"Path", "C:\\bin"}, {"Http_Proxy", "corp"}, {"OPENAI_API_KEY", "old"}};
  EnvMap overlay = {{"openai_api_key", "new"}};
  Env got = mergeEnvRemoving(inherited, overlay, {"HTTP_PROXY"}, "windows");
  EXPECT_EQ(got, (Env{{"Path", "C:\\bin"}, {"OPENAI_API_KEY", "new"}}));
  // Overlay names that differ only in case: the last of them gives the value,
  // under the inherited name, and none is added again.
  got = mergeEnvRemoving({{"Path", "C:\\bin"}, {"Keep", "1"}}, {{"PATH", "a"}, {"path", "b"}}, {}, "windows");
  EXPECT_EQ(got, (Env{{"Path", "b"}, {"Keep", "1"}}));
  // Without an inherited one both are added; on Linux they are two names.
  got = mergeEnvRemoving({{"Keep", "1"}}, {{"PATH", "a"}, {"path", "b"}}, {}, "windows");
  EXPECT_EQ(got, (Env{{"Keep", "1"}, {"PATH", "a"}, {"path", "b"}}));
  got = mergeEnvRemoving({{"path", "x"}}, {{"PATH", "a"}, {"path", "b"}}, {}, "linux");
  EXPECT_EQ(got, (Env{{"path", "b"}, {"PATH", "a"}}));
}

TEST(WithExecDirOnPath, AppendsTheFolderOnce) {
  Env inherited = {{"PATH", "/usr/bin:/opt/tools/"}};
  EXPECT_EQ(withExecDirOnPath({}, inherited, "/home/u/.local/bin/claude", "linux"),
            (EnvMap{{"PATH", "/usr/bin:/opt/tools/:/home/u/.local/bin"}}));
  // Already there with a trailing separator: unchanged.
  EXPECT_TRUE(withExecDirOnPath({}, inherited, "/opt/tools/claude", "linux").empty());
  // A bare name: unchanged.
  EXPECT_TRUE(withExecDirOnPath({}, inherited, "claude", "linux").empty());
  // The overlay's own PATH is the one extended.
  EXPECT_EQ(withExecDirOnPath({{"PATH", "/x"}}, inherited, "/y/tool", "linux"), (EnvMap{{"PATH", "/x:/y"}}));
  EXPECT_EQ(withExecDirOnPath({}, {}, "/y/tool", "linux"), (EnvMap{{"PATH", "/y"}}));
}

TEST(WithExecDirOnPath, WindowsKeepsTheNameCaseAndComparesFoldersIgnoringCase) {
  Env inherited = {{"Path", "C:\\Windows;C:\\Users\\U\\AppData\\Roaming\\npm\\"}};
  EXPECT_TRUE(withExecDirOnPath({}, inherited, "c:\\users\\u\\appdata\\roaming\\NPM\\codex.cmd", "windows").empty());
  EXPECT_EQ(withExecDirOnPath({}, inherited, "C:\\Tools\\x.exe", "windows"),
            (EnvMap{{"Path", "C:\\Windows;C:\\Users\\U\\AppData\\Roaming\\npm\\;C:\\Tools"}}));
}

}  // namespace
}  // namespace tollvane::tools
