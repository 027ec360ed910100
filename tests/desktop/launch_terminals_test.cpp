// The terminal catalogue, detection with a fake PATH, App Paths registry and
// install folders, and the launch: terminal choice, the argument rule of
// every launch style, the launcher scripts and their deletion.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/gofmt.h"
#include "desktop/src/launch/quoting.h"
#include "desktop/src/launch/terminal_launch.h"
#include "tests/desktop/launch_fakes.h"

namespace tollvane::desktop::launch {
namespace {

using testing::LaunchMachine;
using P = TargetPlatform;

const std::string kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// Makes the machine a Windows one whose PATH is the given folders of the tree.
void windowsPath(LaunchMachine& m, const std::vector<std::string>& pathDirs) {
  m.platform = P::Windows;
  std::string path;
  for (const auto& d : pathDirs) path += (path.empty() ? "" : ";") + m.folder(d).string();
  m.env["PATH"] = path;
}

TEST(TerminalCatalogue, HoldsThirtySevenRowsInPlatformOrder) {
  ASSERT_EQ(kTerminalTable.size(), 37u);
  std::map<P, int> perPlatform;
  for (const auto& r : kTerminalTable) ++perPlatform[r.platform];
  EXPECT_EQ(perPlatform[P::Windows], 9);
  EXPECT_EQ(perPlatform[P::MacOS], 13);
  EXPECT_EQ(perPlatform[P::Linux], 15);
  // Every style 0..20 has a row.
  std::set<int> styles;
  for (const auto& r : kTerminalTable) styles.insert(r.style);
  EXPECT_EQ(styles.size(), 21u);
  EXPECT_EQ(kTerminalTable.front().id, "windows_terminal");
  EXPECT_EQ(kTerminalTable[9].locator.bundle_program, "Contents/Resources/bin/cmux");
  EXPECT_EQ(kTerminalTable[17].locator.bundle_id, "com.apple.Terminal");
  EXPECT_EQ(kTerminalTable.back().id, "xterm");
  EXPECT_EQ(kTerminalTable.back().style, 20);
}

TEST(TerminalCatalogue, AppPathsCandidatesAreTheWindowsExeNames) {
  std::vector<std::string> names;
  for (auto n : collect_exe_candidates()) names.emplace_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"wt.exe", "pwsh.exe", "powershell.exe", "wezterm.exe", "alacritty.exe",
                                             "Tabby.exe", "rio.exe", "ratty.exe", "nebula.exe"}));
}

TEST(TerminalCatalogue, WingetPackagesByExactId) {
  EXPECT_EQ(winget_package_id("windows_terminal"), "Microsoft.WindowsTerminal");
  EXPECT_EQ(winget_package_id("powershell"), "Microsoft.PowerShell");
  EXPECT_EQ(winget_package_id("alacritty"), "Alacritty.Alacritty");
  EXPECT_TRUE(winget_package_id("wezterm"));
  EXPECT_TRUE(winget_package_id("tabby"));
  for (auto id : {"windows_powershell", "rio", "ratty", "nebula", "WezTerm", "wt", ""})
    EXPECT_FALSE(winget_package_id(id)) << id;
}

TEST(TerminalDetection, OnlyWindowsPowerShellListsTheInstallableOthers) {
  LaunchMachine m;
  windowsPath(m, {"sys"});
  m.file("sys/powershell.exe");
  EXPECT_EQ(list_terminals(m.host()).dump(),
            R"([{"id":"windows_powershell","name":"Windows PowerShell","installed":true,"installable":false},)"
            R"({"id":"windows_terminal","name":"Windows Terminal","installed":false,"installable":true},)"
            R"({"id":"powershell","name":"PowerShell","installed":false,"installable":true},)"
            R"({"id":"wezterm","name":"WezTerm","installed":false,"installable":true},)"
            R"({"id":"alacritty","name":"Alacritty","installed":false,"installable":true},)"
            R"({"id":"tabby","name":"Tabby","installed":false,"installable":true}])");
}

TEST(TerminalDetection, AppPathsRegistrationIsUsedWithoutSpacesAndQuotes) {
  LaunchMachine m;
  windowsPath(m, {"empty"});
  auto wt = m.file("apps/WindowsTerminal/wt.exe");
  m.registry[{platform::RegistryRoot::LocalMachine, kAppPaths + "wt.exe"}] = {platform::RegistryValue::Type::String,
                                                                              "  \"" + wt.string() + "\"  "};
  auto ctx = detect_terminals(m.host());
  auto found = list_detected_terminals(ctx);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "windows_terminal");
  EXPECT_EQ(found[0].path, fs::canonical(wt));
  // The current user's registration wins over the machine's.
  auto mine = m.file("user/wt.exe");
  m.registry[{platform::RegistryRoot::CurrentUser, kAppPaths + "wt.exe"}] = {platform::RegistryValue::Type::String,
                                                                             mine.string()};
  EXPECT_EQ(list_detected_terminals(detect_terminals(m.host()))[0].path, fs::canonical(mine));
  // A launch starts the registered program.
  auto host = m.launchHost();
  ASSERT_TRUE(launch_in_terminal(host, "/x/sidecar", {"use", "claude"}, m.root(), std::nullopt));
  EXPECT_EQ(m.argv()[0], fs::canonical(mine).string());
}

TEST(TerminalDetection, TabbyAndRioInstallFolders) {
  LaunchMachine m;
  windowsPath(m, {});
  auto perUser = m.file("local/Programs/Tabby/Tabby.exe");
  auto machineWide = m.file("pf/Tabby/Tabby.exe");
  auto rio = m.file("pf/Rio/rio.exe");
  m.env["LOCALAPPDATA"] = (m / "local").string();
  m.env["ProgramFiles"] = (m / "pf").string();
  auto ids = [&] {
    std::vector<std::pair<std::string, fs::path>> out;
    for (auto& t : list_detected_terminals(detect_terminals(m.host()))) out.emplace_back(t.id, t.path);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::pair<std::string, fs::path>>{{"tabby", fs::canonical(perUser)},
                                                                  {"rio", fs::canonical(rio)}}));
  m.env.erase("LOCALAPPDATA");
  EXPECT_EQ(ids()[0].second, fs::canonical(machineWide));
  // A registration wins over a known folder.
  auto registered = m.file("reg/Tabby.exe");
  m.registry[{platform::RegistryRoot::CurrentUser, kAppPaths + "Tabby.exe"}] = {platform::RegistryValue::Type::String,
                                                                                registered.string()};
  EXPECT_EQ(ids()[0].second, fs::canonical(registered));
}

TEST(TerminalDetection, FoldersNamedLikeProgramsAreNoHit) {
  LaunchMachine m;
  windowsPath(m, {"a", "b"});
  m.folder("a/wt.exe");
  m.folder("b/pwsh.exe");
  EXPECT_TRUE(list_detected_terminals(detect_terminals(m.host())).empty());
  EXPECT_EQ(list_terminals(m.host()).size(), 5u);  // the five installable ones
}

TEST(TerminalDetection, EachNameIsTriedInEveryFolderBeforeTheNext) {
  LaunchMachine m;
  windowsPath(m, {"first", "last"});
  m.file("first/wt");
  auto exe = m.file("last/wt.exe");
  EXPECT_EQ(list_detected_terminals(detect_terminals(m.host()))[0].path, fs::canonical(exe));
}

TEST(TerminalDetection, LinuxRowsInTableOrderWithoutInstallableEntries) {
  LaunchMachine m;
  m.file("bin/xterm");
  m.file("bin/alacritty");
  m.file("bin/wt.exe");
  m.env["PATH"] = (m / "nowhere").string() + ":" + (m / "bin").string();
  EXPECT_EQ(list_terminals(m.host()).dump(),
            R"([{"id":"alacritty","name":"alacritty","installed":true,"installable":false},)"
            R"({"id":"xterm","name":"xterm","installed":true,"installable":false}])");
}

TEST(TerminalDetection, AThousandPathEntries) {
  LaunchMachine m;
  std::string path;
  for (int i = 0; i < 1000; ++i) path += (m / ("d" + std::to_string(i))).string() + ":";
  m.file("d999/xterm");
  path += (m / "d999").string();
  m.env["PATH"] = path;
  auto found = list_detected_terminals(detect_terminals(m.host()));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "xterm");
}

TEST(TerminalChoice, RequestedIdElseFirstDetected) {
  LaunchMachine m;
  windowsPath(m, {"sys"});
  m.file("sys/powershell.exe");
  m.file("sys/alacritty.exe");
  auto ctx = detect_terminals(m.host());
  struct Case {
    std::optional<std::string> requested;
    std::string chosen;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, "windows_powershell"},
                                         {"", "windows_powershell"},
                                         {"alacritty", "alacritty"},
                                         {"nebula", "windows_powershell"},
                                         {"Alacritty", "windows_powershell"}}) {
    auto t = choose_terminal(ctx, c.requested);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, c.chosen) << c.requested.value_or("<none>");
  }
  LaunchMachine none;
  windowsPath(none, {});
  EXPECT_FALSE(choose_terminal(detect_terminals(none.host()), "xterm"));
}

// The argument rule of every style, for one folder and command.
TEST(LaunchStyles, ArgumentsOfEveryStyle) {
  const fs::path dir = "/w d";
  const std::vector<std::string> words = {"/s/side car", "use", "it's"};
  const fs::path launcher = "/tmp/tollvane-connect-AbC123.x";
  struct Case {
    int style;
    std::vector<std::string> args;
    bool cwd;  // the process starts in the folder
  };
  const std::vector<Case> cases = {
      {0, {"-d", "/w d", "/s/side car", "use", "it's"}, false},
      {1, {"-NoLogo", "-NoProfile", "-ExecutionPolicy", "Bypass", "-NoExit", "-File", launcher.string()}, false},
      {2,
       {"new-workspace", "--cwd", "/w d", "--command", "clear; exec '/s/side car' 'use' 'it'\"'\"'s'", "--focus",
        "true"},
       false},
      {3, {"-e", "/s/side car", "use", "it's"}, true},
      {4, {launcher.string()}, false},
      {5, {"--working-directory=/w d", "--", "/s/side car", "use", "it's"}, false},
      {6, {"--working-directory", "/w d", "--", "/s/side car", "use", "it's"}, false},
      {7, {"--workdir", "/w d", "-e", "/s/side car", "use", "it's"}, false},
      {8, {"--directory", "/w d", "/s/side car", "use", "it's"}, false},
      {9, {"--working-directory", "/w d", "-e", "/s/side car", "use", "it's"}, false},
      {10, {"start", "--cwd", "/w d", "--", "/s/side car", "use", "it's"}, false},
      {11, {"--working-directory=/w d", "-e", "/s/side car", "use", "it's"}, false},
      {12,
       {"run", "powershell.exe", "/NoLogo", "/NoProfile", "/ExecutionPolicy", "Bypass", "/File", launcher.string()},
       false},
      {13, {"--working-dir", "/w d", "-e", "/s/side car", "use", "it's"}, false},
      {14, {"--command", "/s/side car", "use", "it's"}, true},
      {15, {"--working-directory", "/w d", "-e", "/s/side car", "use", "it's"}, false},
      {16, {"--working-directory=/w d", "/s/side car", "use", "it's"}, false},
      {17, {"--working-directory=/w d", "-e", "/s/side car", "use", "it's"}, false},
      {18, {"--working-directory=/w d", "-x", "/s/side car", "use", "it's"}, false},
      {19, {"-e", "/s/side car", "use", "it's"}, true},
      {20, {"-e", "/s/side car", "use", "it's"}, true},
  };
  ASSERT_EQ(cases.size(), kLaunchStyleCount);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    DetectedTerminal t{"/bin/term", "t", "T", std::nullopt, static_cast<std::uint8_t>(c.style)};
    auto plan =
        build_launch_plan(t, words, dir, style_needs_launcher(t.style) ? std::optional(launcher) : std::nullopt);
    ASSERT_TRUE(plan) << codeOf(plan);
    EXPECT_EQ(plan->program, "/bin/term");
    EXPECT_EQ(plan->args, c.args);
    EXPECT_EQ(plan->working_dir.has_value(), c.cwd);
    if (c.cwd) {
      EXPECT_EQ(*plan->working_dir, dir);
    }
    EXPECT_EQ(plan->new_console, c.style == 1);
    EXPECT_EQ(plan->launcher.has_value(), style_needs_launcher(t.style));
    EXPECT_FALSE(plan->fallback_args);
    if (style_needs_launcher(t.style)) {
      auto without = build_launch_plan(t, words, dir, std::nullopt);
      ASSERT_FALSE(without);
      EXPECT_EQ(codeOf(without), "launch_failed");
    }
  }
}

TEST(LaunchStyles, BundleTerminalOpensTheLauncherWithAFallback) {
  DetectedTerminal t{"/usr/bin/open", "warp", "Warp", "dev.warp.Warp-Stable", 4};
  auto plan = build_launch_plan(t, {"/s", "use"}, "/w", fs::path("/tmp/l.command"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->args, (std::vector<std::string>{"-b", "dev.warp.Warp-Stable", "/tmp/l.command"}));
  EXPECT_EQ(*plan->fallback_args, (std::vector<std::string>{"/tmp/l.command"}));
  EXPECT_EQ(plan->launcher->second,
            "#!/bin/sh\nlauncher=$0\ncd -- '/w' || exit 1\nrm -f -- \"$launcher\"\nexec '/s' 'use'\n");
}

TEST(LaunchStyles, WindowsTerminalGetsItsSeparatorEscaped) {
  DetectedTerminal t{"C:\\wt.exe", "windows_terminal", "Windows Terminal", std::nullopt, 0};
  auto plan = build_launch_plan(t, {"C:\\s.exe", "a;b", "c"}, "D;E", std::nullopt);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->args, (std::vector<std::string>{"-d", "D\\;E", "C:\\s.exe", "a\\;b", "c"}));
}

TEST(LaunchStyles, TextThatIsNotUnicodeIsRefusedWhereItIsSplicedOrQuoted) {
  const std::string bad = "/w\xff";
  auto refused = [&](int style, const std::string& dir, const std::string& word) {
    DetectedTerminal t{"/bin/term", "t", "T", std::nullopt, static_cast<std::uint8_t>(style)};
    auto plan = build_launch_plan(t, {"/s", word}, dir, fs::path("/tmp/l"));
    return !plan && codeOf(plan) == "invalid_request";
  };
  // The folder spliced into an argument or quoted into a script.
  for (int style : {1, 4, 5, 11, 12, 16, 17, 18}) EXPECT_TRUE(refused(style, bad, "use")) << style;
  // The words quoted into a script or a command string.
  for (int style : {1, 2, 4, 12}) EXPECT_TRUE(refused(style, "/w", "\xfe")) << style;
  // Passed as a whole argument, any bytes go through.
  for (int style : {0, 3, 6, 7, 8, 9, 10, 13, 14, 15, 19, 20}) {
    DetectedTerminal t{"/bin/term", "t", "T", std::nullopt, static_cast<std::uint8_t>(style)};
    EXPECT_TRUE(build_launch_plan(t, {"/s", "\xfe"}, bad, std::nullopt)) << style;
  }
}

TEST(TerminalLaunch, WindowsTerminalByDefaultWithNullStreams) {
  LaunchMachine m;
  windowsPath(m, {"sys"});
  m.file("sys/wt.exe");
  m.file("sys/pwsh.exe");
  auto host = m.launchHost();
  auto r = launch_in_terminal(host, "C:\\x\\sidecar.exe", {"use", "claude", "--group", "auto"}, "D", std::nullopt);
  ASSERT_TRUE(r) << codeOf(r);
  ASSERT_EQ(m.started->size(), 1u);
  const auto& s = m.started->front();
  EXPECT_FALSE(s.waited);
  EXPECT_EQ(s.request.args,
            (std::vector<std::string>{"-d", "D", "C:\\x\\sidecar.exe", "use", "claude", "--group", "auto"}));
  EXPECT_FALSE(s.request.new_console);  // null standard streams
  EXPECT_FALSE(s.request.working_dir);
  EXPECT_TRUE(m.tempNames().empty());
}

// A Linux terminal closes with its command, so the command runs inside the
// wrapper that keeps the window on a failure; the words follow it unchanged.
// Windows plans (above and below) stay as they were.
TEST(TerminalLaunch, LinuxTerminalsRunTheCommandInsideTheHoldOnFailureWrapper) {
  for (const std::string id : {"xterm", "alacritty", "gnome-terminal"}) {
    SCOPED_TRACE(id);
    LaunchMachine m;
    m.file("bin/" + id);
    m.env["PATH"] = (m / "bin").string();
    auto host = m.launchHost();
    auto r = launch_in_terminal(host, "/x/side car", {"use", "claude", "it's"}, m.root(), id);
    ASSERT_TRUE(r) << codeOf(r);
    ASSERT_EQ(m.started->size(), 1u);
    const auto argv = m.argv();
    const std::vector<std::string> words{"/x/side car", "use", "claude", "it's"};
    const auto wrapped = hold_on_failure(words);
    // /bin/sh -c <script> <shown name> <run folder> and the words.
    ASSERT_EQ(wrapped.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(wrapped.begin(), wrapped.begin() + 2),
              (std::vector<std::string>{"/bin/sh", "-c"}));
    EXPECT_EQ(std::vector<std::string>(wrapped.end() - 4, wrapped.end()), words);
    ASSERT_GE(argv.size(), wrapped.size());
    EXPECT_EQ(std::vector<std::string>(argv.end() - static_cast<long>(wrapped.size()), argv.end()), wrapped);
  }
}

TEST(TerminalLaunch, PowerShellGetsALauncherScriptInANewConsole) {
  LaunchMachine m;
  windowsPath(m, {"sys"});
  m.file("sys/wt.exe");
  auto pwsh = m.file("sys/pwsh.exe");
  auto host = m.launchHost();
  auto r = launch_in_terminal(host, "C:\\x\\sidecar.exe", {"use", "claude", "--group", "auto"}, "C:\\Users\\O'Brien",
                              "powershell");
  ASSERT_TRUE(r) << codeOf(r);
  ASSERT_EQ(m.started->size(), 1u);
  const auto& s = m.started->front();
  EXPECT_EQ(s.request.program, fs::canonical(pwsh));
  EXPECT_TRUE(s.request.new_console);
  ASSERT_EQ(s.request.args.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(s.request.args.begin(), s.request.args.begin() + 6),
            (std::vector<std::string>{"-NoLogo", "-NoProfile", "-ExecutionPolicy", "Bypass", "-NoExit", "-File"}));
  const fs::path launcher = s.request.args[6];
  EXPECT_EQ(launcher.parent_path(), m.temp());
  EXPECT_TRUE(std::regex_match(launcher.filename().string(), std::regex("tollvane-connect-[A-Za-z0-9]{6}\\.ps1")))
      << launcher;
  ASSERT_EQ(s.tempFiles.count(launcher.string()), 1u);
  EXPECT_EQ(s.tempFiles.at(launcher.string()),
            "\xEF\xBB\xBF"
            "$launcher = $MyInvocation.MyCommand.Path\n"
            "Set-Location -LiteralPath 'C:\\Users\\O''Brien'\n"
            "Remove-Item -LiteralPath $launcher -Force -ErrorAction SilentlyContinue\n"
            "& 'C:\\x\\sidecar.exe' 'use' 'claude' '--group' 'auto'\n");
  // The launcher stays until its deletion time.
  EXPECT_TRUE(fs::exists(launcher));
}

// The code points of a script as PowerShell reads its bytes: UTF-8 after a
// UTF-8 byte-order mark; without one, Windows PowerShell 5.1 takes the ANSI
// code page (Windows-1252 here) and PowerShell 7 takes UTF-8.
std::u32string readAsPowerShell(const std::string& bytes, bool ansiWithoutMark) {
  static constexpr char32_t k1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                         0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::u32string out;
  const bool marked = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
  if (!marked && ansiWithoutMark) {
    for (unsigned char b : bytes) out.push_back(b >= 0x80 && b < 0xA0 ? k1252[b - 0x80] : char32_t(b));
    return out;
  }
  for (std::size_t i = marked ? 3 : 0; i < bytes.size();) {
    auto d = base::decodeRune(bytes, i);
    out.push_back(d.rune);
    i += d.size;
  }
  return out;
}

// The value of the single-quoted string at the start of `s` as PowerShell
// reads it (U+0027 and U+2018 to U+201B end it; doubled, they stand for
// themselves), and what follows its closing quote.
std::pair<std::u32string, std::u32string> powershellQuoted(const std::u32string& s) {
  auto quote = [](char32_t c) { return c == U'\'' || (c >= 0x2018 && c <= 0x201B); };
  std::u32string value;
  if (s.empty() || !quote(s[0])) return {value, s};
  std::size_t i = 1;
  for (; i < s.size(); ++i) {
    if (!quote(s[i])) {
      value.push_back(s[i]);
    } else if (i + 1 < s.size() && quote(s[i + 1])) {
      value.push_back(s[++i]);
    } else {
      break;
    }
  }
  return {value, i < s.size() ? s.substr(i + 1) : std::u32string()};
}

TEST(TerminalLaunch, ThePowerShellLauncherKeepsTheFolderInsideItsQuotesInEitherReading) {
  // In Windows-1252, "\u00d1" (C3 91 in UTF-8) reads as "\u00c3\u2018", and
  // U+2018 ends a PowerShell string; so do the 82 and 92 bytes of many
  // other letters.
  const std::vector<std::string> folders = {
      "C:\\w\\\u00d1; Start-Process calc #",
      "C:\\w\\\u00e9t\u00e9 \u00e0 l'\u00eele",
      "C:\\w\\\u041f\u0440\u043e\u0435\u043a\u0442'; Start-Process calc #",
      "C:\\w\\\u9879\u76ee\u2019; Start-Process calc #",
      "C:\\w\\\u30d7\u30ed\u30b8\u30a7\u30af\u30c8",
      "C:\\Users\\O'Brien\\\u2018quoted\u2019 \u201adir\u201b",
  };
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    LaunchMachine m;
    windowsPath(m, {"sys"});
    m.file("sys/pwsh.exe");
    auto host = m.launchHost();
    ASSERT_TRUE(launch_in_terminal(host, "C:\\x\\sidecar.exe", {"use", "claude"}, folder, "powershell"));
    const auto& s = m.started->front();
    const std::string bytes = s.tempFiles.at(s.request.args.back());
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    std::u32string want;
    for (std::size_t i = 0; i < folder.size();) {
      auto d = base::decodeRune(folder, i);
      want.push_back(d.rune);
      i += d.size;
    }
    for (bool ansi : {true, false}) {
      const std::u32string text = readAsPowerShell(bytes, ansi);
      const std::u32string prefix = U"Set-Location -LiteralPath ";
      const auto at = text.find(U"\n" + prefix);
      ASSERT_NE(at, std::u32string::npos) << "ansi " << ansi;
      const auto lineEnd = text.find(U'\n', at + 1);
      const auto [value, rest] =
          powershellQuoted(text.substr(at + 1 + prefix.size(), lineEnd - at - 1 - prefix.size()));
      EXPECT_TRUE(value == want) << "ansi " << ansi;
      EXPECT_TRUE(rest.empty()) << "ansi " << ansi << ": code after the path";
    }
  }
}

TEST(TerminalLaunch, TabbyAlwaysRunsWindowsPowerShell) {
  LaunchMachine m;
  windowsPath(m, {"sys"});
  m.file("sys/pwsh.exe");
  auto tabby = m.file("sys/Tabby.exe");
  auto host = m.launchHost();
  ASSERT_TRUE(launch_in_terminal(host, "C:\\s.exe", {"use"}, "C:\\w", "tabby"));
  const auto& s = m.started->front();
  EXPECT_EQ(s.request.program, fs::canonical(tabby));
  EXPECT_EQ(s.request.args[1], "powershell.exe");
  EXPECT_FALSE(s.request.new_console);
}

TEST(TerminalLaunch, LauncherIsDeletedWhenItsTimeHasPassed) {
  LaunchMachine m;
  windowsPath(m, {"sys"});
  m.file("sys/powershell.exe");
  auto host = m.launchHost();
  ASSERT_TRUE(launch_in_terminal(host, "C:\\s.exe", {"use"}, "C:\\w", std::nullopt));
  const fs::path launcher = m.started->front().request.args.back();
  ASSERT_TRUE(m.clock->waitRequested(1));
  EXPECT_EQ(m.clock->requested.front(), std::chrono::seconds(300));
  m.clock->advance(std::chrono::seconds(299));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(launcher));
  m.clock->advance(std::chrono::seconds(1));
  EXPECT_TRUE(testing::waitGone(launcher));
}

TEST(TerminalLaunch, RemovalAfterDelayIgnoresAFileAlreadyGone) {
  testing::TargetMachine m;
  auto f = m.file("l.ps1");
  std::vector<std::chrono::milliseconds> slept;
  auto sleep = [&](std::chrono::milliseconds d) { slept.push_back(d); };
  remove_launcher_after_delay(f, std::chrono::seconds(300), sleep);
  EXPECT_FALSE(fs::exists(f));
  remove_launcher_after_delay(f, std::chrono::seconds(300), sleep);
  EXPECT_EQ(slept.size(), 2u);
}

TEST(TerminalLaunch, FailuresLeaveNoLauncherAndStartNothingMore) {
  struct Case {
    std::string name;
    std::vector<std::string> exes;
    std::optional<std::string> terminal;
    std::string dir;
    bool startWorks;
    bool removeTemp;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"nothing installed", {}, std::nullopt, "C:\\w", true, false, "terminal_missing"},
      {"powershell does not start", {"pwsh.exe"}, std::nullopt, "C:\\w", false, false, "launch_failed"},
      {"wt does not start", {"wt.exe"}, std::nullopt, "C:\\w", false, false, "launch_failed"},
      {"folder not text", {"pwsh.exe"}, std::nullopt, "C:\\w\xff", true, false, "invalid_request"},
      {"no temp folder", {"pwsh.exe"}, std::nullopt, "C:\\w", true, true, "launch_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchMachine m;
    windowsPath(m, {"sys"});
    for (const auto& e : c.exes) m.file("sys/" + e);
    m.startWorks = c.startWorks;
    if (c.removeTemp) fs::remove_all(m.temp());
    auto host = m.launchHost();
    auto r = launch_in_terminal(host, "C:\\s.exe", {"use"}, c.dir, c.terminal);
    ASSERT_FALSE(r);
    EXPECT_EQ(codeOf(r), c.code);
    if (!c.removeTemp) {
      EXPECT_TRUE(m.tempNames().empty());
    }
    EXPECT_TRUE(m.clock->requested.empty());  // no deletion thread
  }
}

TEST(Quoting, PosixAndPowerShellForms) {
  struct Case {
    std::string word, posix, powershell;
  };
  const std::vector<Case> cases = {
      {"", "''", "''"},
      {"'", "''\"'\"''", "''''"},
      {"O'Brien", "'O'\"'\"'Brien'", "'O''Brien'"},
      {"a b\"c\\d$e`f\ng", "'a b\"c\\d$e`f\ng'", "'a b\"c\\d$e`f\ng'"},
      // The typographic quotes end a PowerShell string too.
      {"x\u2018y\u2019z\u201a\u201b", "'x\u2018y\u2019z\u201a\u201b'",
       "'x\u2018\u2018y\u2019\u2019z\u201a\u201a\u201b\u201b'"},
      {"\u00e9\u4e2d", "'\u00e9\u4e2d'", "'\u00e9\u4e2d'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_posix(c.word), c.posix) << c.word;
    EXPECT_EQ(quote_powershell(c.word), c.powershell) << c.word;
  }
  EXPECT_EQ(quote_posix("'")->size(), 7u);
  EXPECT_FALSE(quote_posix("a\xc3"));
  EXPECT_FALSE(quote_powershell("\xed\xa0\x80"));  // a surrogate
  const std::vector<std::string> words = {"ok", "bad\xff", "never"};
  auto all = quote_posix_args(words);
  ASSERT_FALSE(all);
  EXPECT_EQ(codeOf(all), "invalid_request");
  EXPECT_TRUE(quote_powershell_args({})->empty());
}

}  // namespace
}  // namespace tollvane::desktop::launch
