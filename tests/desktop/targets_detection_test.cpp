/*
 * Builds a fake machine out of a file tree, environment variables, a platform and sometimes a
 * registry snapshot, then checks which path each client id resolves to. The flow runs from
 * TargetMachine to a host, from the host to a detection context, and from there to either the list
 * of search folders or the full list of detected targets, where a row is looked up by id. The tree
 * and env are filled before the host is taken, and tests that change env take a new host
 * afterwards. The first tests cover the smaller parts: version parsing, nvm aliases, path joining
 * and path list splitting.
 */
#include <gtest/gtest.h>

#include "desktop/src/targets/detection.h"
#include "tests/desktop/target_fakes.h"

namespace tollvane::desktop::targets {
namespace {

using testing::TargetMachine;

// Gives nullopt for an id with no row as well as for a row with no path, so EXPECT_FALSE on it
// also holds for an unknown id. EachRuleKind checks the row pointer itself.
std::optional<fs::path> detected(const std::vector<DetectedTarget>& all, std::string_view id) {
  auto d = find_detected(all, id);
  return d ? d->path : std::nullopt;
}

// Uses one host for both steps, so the context and the rules see the same platform and
// environment. Each call starts again from the machine, which lets a test add a file and detect a
// second time.
std::vector<DetectedTarget> detect(const TargetMachine& m) {
  auto host = m.host();
  return detect_targets(collect_detection_context(host), host);
}

// One to three numbers separated by dots parse, with at most one leading v and an optional plus
// sign before a number. A part has to fit 64 bits: 18446744073709551615 passes, and one more gives
// nullopt instead of wrapping to 0. An alias name such as lts/iron is no version; the next test
// follows that same text as a file name.
TEST(NodeVersion, Parse) {
  struct Case {
    std::string text;
    // Holds as many parts as were written: "20" gives {20}, not {20, 0, 0}. A short version can
    // therefore serve as a prefix.
    std::optional<std::vector<std::uint64_t>> out;
  };
  const Case cases[] = {
      {"v20.11.1", std::vector<std::uint64_t>{20, 11, 1}},
      {"20", std::vector<std::uint64_t>{20}},
      {"+1.+2", std::vector<std::uint64_t>{1, 2}},
      {"18446744073709551615", std::vector<std::uint64_t>{UINT64_MAX}},
      {"18446744073709551616", std::nullopt},
      {"vv1", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1..2", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
      {"lts/iron", std::nullopt},
      {"1.-2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_node_version(c.text), c.out) << c.text;
}

// The alias value is matched as a prefix, part by part. "20" fits both v20.10.0 and v20.11.1, and
// the numeric comparison then picks 11 over 10.
TEST(NodeVersion, DefaultAliasPicksHighestMatchingFolder) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> aliases;  // file under .nvm/alias, content
    std::string expected;                                      // folder name, or "" for none
  };
  // v21.0 is the highest number here, yet node and stable expect v20.11.1, so a folder with only
  // two parts is no candidate. 20.9.9 would lose to v20.11.1 whether or not it counts.
  const std::vector<std::string> installed = {"v18.19.0", "v20.10.0", "v20.11.1", "20.9.9", "v21.0", "junk"};
  // The value is the first line with anything left once comments, spaces and CR are dropped: "#
  // top", a blank line and "  20.10 " give 20.10. A value that names another alias file is
  // followed, so default holding a, a holding b and b holding 18 ends at v18.19.0.
  const Case cases[] = {
      {"major prefix", {{"default", "20\n"}}, "v20.11.1"},
      {"node means newest", {{"default", "node"}}, "v20.11.1"},
      {"stable means newest", {{"default", "stable # comment\n"}}, "v20.11.1"},
      {"exact version with v", {{"default", "v18.19.0"}}, "v18.19.0"},
      {"comment and CRLF lines first", {{"default", "# top\r\n\r\n  20.10 \r\n"}}, "v20.10.0"},
      {"alias chain", {{"default", "lts/iron"}, {"lts/iron", "v20.10.0\n"}}, "v20.10.0"},
      {"chain to a prefix", {{"default", "a"}, {"a", "b"}, {"b", "18"}}, "v18.19.0"},
      {"no match", {{"default", "19"}}, ""},
      {"empty file", {{"default", ""}}, ""},
      {"oversized file", {{"default", std::string(257, '2')}}, ""},
      {"dot-dot segment", {{"default", "../x"}}, ""},
      {"bad byte", {{"default", "20;rm"}}, ""},
      {"only comments", {{"default", "# 20\n"}}, ""},
      {"value of 65 bytes", {{"default", std::string(65, 'a')}}, ""},
  };
  for (const auto& c : cases) {
    // A new tree for each case, because the chain cases write extra alias files that could
    // otherwise give a later case an answer where it expects none.
    TargetMachine m;
    for (const auto& v : installed) m.folder("home/.nvm/versions/node/" + v);
    // An alias name may contain a slash: lts/iron is a file iron inside a folder lts.
    for (const auto& [file, content] : c.aliases) m.file("home/.nvm/alias/" + file, content);
    auto bin = nvm_default_bin_dir(m / "home");
    if (c.expected.empty()) {
      EXPECT_FALSE(bin) << c.name;
    } else {
      // Only the version folder was created, not its bin folder, so the lookup returns the path
      // without asking that bin exists.
      EXPECT_EQ(bin, m / "home/.nvm/versions/node" / c.expected / "bin") << c.name;
    }
  }
}

// The limit counts files read, not steps between them. With 8 files the version sits in a7 and is
// found; with 9 it sits in a8, one file too far, and there is no result at all.
TEST(NodeVersion, AliasChainLongerThanEightFilesAddsNothing) {
  for (int files : {8, 9}) {
    TargetMachine m;
    m.folder("home/.nvm/versions/node/v20.1.0");
    // default -> a1 -> … ; the last file holds the version.
    std::string name = "default";
    // Each turn writes the current file with the name of the next one and moves on to it. That
    // makes files - 1 links, and the write after the loop adds the last file.
    for (int i = 1; i < files; ++i) {
      m.file("home/.nvm/alias/" + name, "a" + std::to_string(i));
      name = "a" + std::to_string(i);
    }
    m.file("home/.nvm/alias/" + name, "20");
    EXPECT_EQ(nvm_default_bin_dir(m / "home").has_value(), files == 8) << files;
  }
}

// The file behind the link holds 20, which matches the installed folder, so the link itself is the
// only reason for an empty result.
TEST(NodeVersion, AliasFileThatIsALinkIsRefused) {
  TargetMachine m;
  m.folder("home/.nvm/versions/node/v20.1.0");
  auto real = m.file("elsewhere", "20");
  // The alias is made as a link and not through file(), so its folder has to exist first.
  fs::create_directories(m / "home/.nvm/alias");
  fs::create_symlink(real, m / "home/.nvm/alias/default");
  EXPECT_FALSE(nvm_default_bin_dir(m / "home"));
}

// Dot, dot-dot and empty parts are dropped, not resolved: "../x" stays below base as base/x, and
// "a//./b/" becomes base/a/b.
TEST(SearchDirs, JoinRelativePath) {
  struct Case {
    std::string rel, out;
  };
  const Case cases[] = {
      {"npm/codex.cmd", "base/npm/codex.cmd"}, {"../x", "base/x"}, {"a//./b/", "base/a/b"}, {"", "base"}};
  // fs::path compares element by element, and a trailing slash adds an empty last element, so
  // base/a/b/ would not equal base/a/b.
  for (const auto& c : cases) EXPECT_EQ(join_relative_path("base", c.rel), fs::path(c.out)) << c.rel;
}

// Windows splits at semicolons outside double quotes and drops the quotes, so the quoted entry
// keeps its own semicolon. Empty entries stay in the list; the search later finds nothing in them.
TEST(SearchDirs, PathListSplitting) {
  using V = std::vector<fs::path>;
  // The expected lists stand in parentheses because the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(split_path_list(R"(C:\a;"C:\b;c";;rel)", TargetPlatform::Windows), (V{R"(C:\a)", R"(C:\b;c)", "", "rel"}));
  EXPECT_EQ(split_path_list("/a::b", TargetPlatform::Linux), (V{"/a", "", "b"}));
}

// The whole list is compared because its order matters: PATH, then the LOCALAPPDATA folders, then
// those below home. A folder given twice in PATH stays twice, but roaming/npm is not added again
// for APPDATA when PATH already names it.
TEST(SearchDirs, WindowsList) {
  TargetMachine m;
  m.platform = TargetPlatform::Windows;
  const std::string a = (m / "a").string(), npm = (m / "roaming/npm").string();
  m.env = {{"PATH", a + ";" + a + ";" + npm},
           {"LOCALAPPDATA", (m / "local").string()},
           {"APPDATA", (m / "roaming").string()},
           {"USERPROFILE", (m / "home").string()}};
  auto host = m.host();
  auto dirs = cli_search_dirs(collect_detection_context(host), host);
  std::vector<fs::path> want = {a, a, npm};
  for (auto rel : {"mise/shims", "pnpm", "Volta/bin", "Microsoft/WinGet/Links"}) want.push_back(m / "local" / rel);
  for (auto rel : {".npm-global", ".npm-packages", ".bun/bin", ".local/share/pnpm", "Library/pnpm", "scoop/shims",
                   ".volta/bin", ".nodenv/shims"})
    want.push_back(m / "home" / rel);
  EXPECT_EQ(dirs, want);

  // Without LOCALAPPDATA: PATH, APPDATA\npm and the eight home folders.
  m.env.erase("LOCALAPPDATA");
  // With npm gone from PATH, the APPDATA folder is added on its own right after it, at index 1.
  // One PATH entry, one npm folder and eight home folders make the 10 below.
  m.env["PATH"] = a;
  host = m.host();
  dirs = cli_search_dirs(collect_detection_context(host), host);
  // ASSERT ends the test on a wrong size, so dirs[1] is not read from a list that is too short.
  ASSERT_EQ(dirs.size(), 10u);
  EXPECT_EQ(dirs[1], m / "roaming/npm");
}

// An empty HOME counts as no home: the three system folders follow PATH and no folder is built
// from an empty base. The system folders are expected below sysroot, inside the fake tree.
TEST(SearchDirs, LinuxListWithEmptyHome) {
  TargetMachine m;
  m.env = {{"PATH", "/x"}, {"HOME", ""}};
  auto host = m.host();
  auto dirs = cli_search_dirs(collect_detection_context(host), host);
  EXPECT_EQ(dirs, (std::vector<fs::path>{"/x", m / "sysroot/home/linuxbrew/.linuxbrew/bin", m / "sysroot/usr/local/bin",
                                         m / "sysroot/snap/bin"}));
  m.env["HOME"] = (m / "home").string();
  host = m.host();
  dirs = cli_search_dirs(collect_detection_context(host), host);
  // The same PATH entry and three system folders as before, and then 17 folders below home, which
  // come last.
  ASSERT_EQ(dirs.size(), 4u + 17u);
  EXPECT_EQ(dirs.back(), m / "home/.nodenv/shims");
}

// The test creates none of the registered files, so the snapshot entries are taken as they stand
// and a missing file matters only once a rule uses the entry. Names are keyed in lower case, while
// the paths keep their own case.
TEST(AppPaths, RegistrySnapshot) {
  TargetMachine m;
  m.platform = TargetPlatform::Windows;
  m.loadRegistry("app_paths.json");
  auto ctx = collect_detection_context(m.host());
  // Current user wins over the machine; quotes and trailing NULs dropped;
  // a multi-string gives its first string; junk types and empty texts skip.
  std::map<std::string, fs::path> want = {{"code.exe", m / "user/vscode/Code.exe"},
                                          {"chatbox.exe", m / "user/chatbox/Chatbox.exe"},
                                          {"codex.exe", m / "machine/codex/Codex.exe"}};
  EXPECT_EQ(ctx.app_path_entries, want);
}

// Each rule kind once, the Windows rules with the platform forced.
TEST(Detection, EachRuleKind) {
  struct Case {
    std::string name;
    TargetPlatform platform;
    std::vector<std::string> files;  // created under the tree ("dir/" makes a folder)
    std::string id;
    std::string expected;  // relative to the tree, "" for not installed
    // True only in the store_package row. The default spares the other rows the field, and the
    // flag is still checked for them.
    bool store = false;
  };
  // Rows with an empty result mostly place a file that would count on another platform, such as
  // bin/chatbox.exe on Linux. In "earlier rule beats store" both a package folder and Claude.exe
  // exist; the program wins and the store flag stays false.
  const Case cases[] = {
      {"path_binary", TargetPlatform::Linux, {"bin/claude"}, "claude_code", "bin/claude"},
      {"platform_binary linux", TargetPlatform::Linux, {"bin/chatbox"}, "chatbox", "bin/chatbox"},
      {"platform_binary other platform", TargetPlatform::Linux, {"bin/chatbox.exe"}, "chatbox", ""},
      {"home_file", TargetPlatform::Linux, {"home/.local/bin/aider"}, "aider", "home/.local/bin/aider"},
      {"home_dir_prefix",
       TargetPlatform::Linux,
       {"home/.vscode/extensions/continue.continue-1.0.5/"},
       "continue",
       "home/.vscode/extensions/continue.continue-1.0.5"},
      {"absolute_path", TargetPlatform::Linux, {"sysroot/usr/bin/code"}, "vscode", "sysroot/usr/bin/code"},
      {"absolute_path not on windows", TargetPlatform::Windows, {"sysroot/usr/bin/code"}, "vscode", ""},
      {"desktop-only row on linux",
       TargetPlatform::Linux,
       {"bin/ChatGPT.exe", "local/Codex/Codex.exe"},
       "codex_desktop",
       ""},
      {"local_app_data_file",
       TargetPlatform::Windows,
       {"local/Programs/Forge/forge.exe"},
       "forge_cli",
       "local/Programs/Forge/forge.exe"},
      {"app_data_file", TargetPlatform::Windows, {"roaming/npm/crush.cmd"}, "crush_cli", "roaming/npm/crush.cmd"},
      {"app_data_file not on linux", TargetPlatform::Linux, {"roaming/npm/crush.cmd"}, "crush_cli", ""},
      {"program_files_file",
       TargetPlatform::Windows,
       {"pf86/LobeHub/LobeHub.exe"},
       "lobe_hub",
       "pf86/LobeHub/LobeHub.exe"},
      {"platform_binary windows", TargetPlatform::Windows, {"bin/code.cmd"}, "vscode", "bin/code.cmd"},
      {"app_paths", TargetPlatform::Windows, {"machine/codex/Codex.exe"}, "codex_desktop", "machine/codex/Codex.exe"},
      {"app_paths registered file missing", TargetPlatform::Windows, {}, "codex_desktop", ""},
      {"store_package",
       TargetPlatform::Windows,
       {"local/Packages/Claude_pzs8sxrjxfjjc/"},
       "claude_desktop",
       "local/Packages/Claude_pzs8sxrjxfjjc",
       true},
      {"earlier rule beats store",
       TargetPlatform::Windows,
       {"local/Packages/Claude_x/", "local/Programs/Claude/Claude.exe"},
       "claude_desktop",
       "local/Programs/Claude/Claude.exe"},
      {"mac_bundle",
       TargetPlatform::MacOS,
       {"sysroot/Applications/Chatbox.app/Contents/Info.plist"},
       "chatbox",
       "sysroot/Applications/Chatbox.app"},
  };
  for (const auto& c : cases) {
    TargetMachine m;
    m.platform = c.platform;
    // The registry names Codex.exe in every row, but only the app_paths row creates that file, so
    // no other row gets its answer from there.
    m.loadRegistry("app_paths.json");
    const bool windows = c.platform == TargetPlatform::Windows;
    // Home is named by USERPROFILE on Windows and by HOME elsewhere. PATH holds one folder, so the
    // platform's list separator plays no part.
    m.env = {{"PATH", (m / "bin").string()}, {windows ? "USERPROFILE" : "HOME", (m / "home").string()}};
    if (windows) {
      m.env["LOCALAPPDATA"] = (m / "local").string();
      m.env["APPDATA"] = (m / "roaming").string();
      m.env["ProgramFiles"] = (m / "pf").string();
      m.env["ProgramFiles(x86)"] = (m / "pf86").string();
    }
    for (const auto& f : c.files) {
      if (f.back() == '/') {
        m.folder(f);
      } else if (f.ends_with("Info.plist")) {
        // The plist carries the bundle identifier, and the expected result is the .app folder two
        // levels above this file, not the plist.
        m.file(f, "<plist><dict>\n<key>CFBundleIdentifier</key>\n  <string>xyz.chatboxapp.app</string></dict></plist>");
      } else {
        m.file(f);
      }
    }
    auto all = detect(m);
    // Detection returns a row for each known client, installed or not, so the size does not depend
    // on the tree. A new client changes this number and the same number in the list test.
    ASSERT_EQ(all.size(), 31u);
    const auto* d = find_detected(all, c.id);
    ASSERT_NE(d, nullptr);
    if (c.expected.empty()) {
      EXPECT_FALSE(d->installed) << c.name;
      EXPECT_FALSE(d->path) << c.name;
    } else {
      EXPECT_TRUE(d->installed) << c.name;
      // Detected paths have their links resolved, so the expected one is made canonical too.
      // fs::canonical throws if the file does not exist.
      EXPECT_EQ(d->path, fs::canonical(m / c.expected)) << c.name;
    }
    EXPECT_EQ(d->from_store_package, c.store) << c.name;
  }
}

// The plain name codex wins from the second PATH folder, although codex.exe lies in the first and
// codex.cmd lies beside it. Folder order alone does not decide.
TEST(Detection, RulesBeforeFoldersAndFilesOnly) {
  TargetMachine m;
  m.file("first/codex.exe");
  m.file("second/codex.cmd");
  m.file("second/codex");
  m.folder("first/claude");  // a folder is never an executable
  m.file("second/claude");
  m.env = {{"PATH", (m / "first").string() + ":" + (m / "second").string()}};
  auto all = detect(m);
  EXPECT_EQ(detected(all, "codex_cli"), fs::canonical(m / "second/codex"));
  EXPECT_EQ(detected(all, "claude_code"), fs::canonical(m / "second/claude"));
}

// PATH names only bin, so the program can be reached through the link alone, and the path reported
// is the real file behind it.
TEST(Detection, LinksAreFollowedToTheirTarget) {
  TargetMachine m;
  auto real = m.file("opt/tool/bin/opencode");
  m.folder("bin");
  fs::create_symlink(real, m / "bin/opencode");
  fs::create_symlink(m / "missing", m / "bin/aider");  // dangling: skipped
  m.env = {{"PATH", (m / "bin").string()}};
  auto all = detect(m);
  EXPECT_EQ(detected(all, "opencode"), fs::canonical(real));
  EXPECT_FALSE(detected(all, "aider"));
}

// The order is that of text, not of versions, so 0.9.1 wins over the newer 1.0.5.
// Continue.continue-0.1.0 would sort before both, as capitals come first, but the prefix match
// minds case and passes it over.
TEST(Detection, ContinueExtensionFolderThatSortsFirstWins) {
  TargetMachine m;
  m.folder("home/.vscode/extensions/continue.continue-1.0.5");
  m.folder("home/.vscode/extensions/continue.continue-0.9.1");
  m.folder("home/.vscode/extensions/Continue.continue-0.1.0");
  m.env = {{"HOME", (m / "home").string()}};
  EXPECT_EQ(detected(detect(m), "continue"), fs::canonical(m / "home/.vscode/extensions/continue.continue-0.9.1"));
}

// The three programs share one folder that PATH does not name, so any difference between them
// comes from their rows. The bin folder in PATH is never created and can supply nothing.
TEST(Detection, WideListOnlyForItsRows) {
  TargetMachine m;
  m.env = {{"PATH", (m / "bin").string()}, {"HOME", (m / "home").string()}};
  m.file("home/.cargo/bin/codex");  // wide list: found
  m.file("home/.cargo/bin/aider");  // PATH alone: not found
  m.file("home/.cargo/bin/dsh");    // web agent: wide list
  auto all = detect(m);
  EXPECT_TRUE(detected(all, "codex_cli"));
  EXPECT_FALSE(detected(all, "aider"));
  EXPECT_TRUE(detected(all, "deepseek_harness"));
}

// The name is right and PATH leads to it, but a grok inside cmux.app does not count. The search
// goes on after it: with the same PATH, the copy added below home is found.
TEST(Detection, CmuxHelperIsNotGrok) {
  TargetMachine m;
  m.file("apps/cmux.app/Contents/Resources/bin/grok");
  m.env = {{"PATH", (m / "apps/cmux.app/Contents/Resources/bin").string()}, {"HOME", (m / "home").string()}};
  EXPECT_FALSE(detected(detect(m), "grok_cli"));
  m.file("home/.npm-global/bin/grok");
  EXPECT_EQ(detected(detect(m), "grok_cli"), fs::canonical(m / "home/.npm-global/bin/grok"));
}

TEST(Detection, OddPathEntriesAreSkipped) {
  TargetMachine m;
  m.file("bin/claude");
  // A path of this length makes Linux file calls fail with an error instead of a plain "not
  // found", and that error must not stop the search before the real folder.
  const std::string huge(70000, 'x');
  // Empty, relative and enormous entries find nothing; the real one still does.
  m.env = {{"PATH", ":relative:" + huge + ":" + (m / "bin").string()}, {"HOME", ""}};
  auto all = detect(m);
  EXPECT_EQ(detected(all, "claude_code"), fs::canonical(m / "bin/claude"));
  // aider also has a rule for a file below home, which must find nothing when HOME is empty.
  EXPECT_FALSE(detected(all, "aider"));
}

}  // namespace
}  // namespace tollvane::desktop::targets
