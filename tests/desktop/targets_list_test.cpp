#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "desktop/src/targets/desktop_config/client_files.h"
#include "desktop/src/targets/desktop_config/codex_profile.h"
#include "desktop/src/targets/desktop_config/continue_config.h"
#include "desktop/src/targets/list_targets.h"
#include "desktop/src/targets/summaries.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/desktop/target_fakes.h"

namespace tollvane::desktop::targets {
namespace {

using testing::SidecarApp;
using testing::TargetMachine;

// The array one element per line, as the golden files hold it.
std::string lines_of(const ojson& array) {
  std::string out;
  for (const auto& e : array) out += e.dump() + "\n";
  return out;
}

// Compares with the golden file; TOLLVANE_UPDATE_GOLDEN=1 rewrites it.
void expect_golden(const std::string& actual, const std::string& name) {
  const fs::path path = fs::path(TOLLVANE_DESKTOP_FIXTURES) / name;
  if (std::getenv("TOLLVANE_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
  std::ifstream f(path, std::ios::binary);
  EXPECT_EQ(actual, std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>())) << name;
}

RelayCredential credential() {
  RelayCredential c;
  c.base_url = "https://relay.example.com/v1";
  c.api_key = "sk-relay-1";
  c.models = {{"gpt-5.2", "openai", {"openai", "openai-response"}, false},
              {"claude-sonnet-4", "anthropic", {"anthropic"}, false}};
  return c;
}

TEST(ListTargets, ClaudeOnPathGivesTheDocumentedElement) {
  TargetMachine m;
  m.file("bin/claude");
  m.env = {{"PATH", (m / "bin").string()}, {"HOME", (m / "home").string()}};
  SidecarApp app;
  auto list = list_targets(app, m.host());
  ASSERT_EQ(list.size(), 31u);
  EXPECT_EQ(
      list[0].dump(),
      R"({"id":"claude_code","label_key":"targets.claude_code.name","platforms":["windows","macos","linux"],)"
      R"("support_state":"supported","protocol_family":"anthropic","action":{"kind":"cli","tool":"claude"},)"
      R"("installed":true,"configured":false,"launchable":false,"requires_install":true,"installs_itself":true})");
  expect_golden(lines_of(list), "list_targets_linux.golden");
}

// The Windows rules over a prepared tree: a configured Codex desktop app, a
// Claude Desktop found only as a Store package, Chatbox through App Paths, a
// configured Continue extension and an installed but unsupported LobeHub.
TEST(ListTargets, WindowsTreeGolden) {
  TargetMachine m;
  m.platform = TargetPlatform::Windows;
  m.loadRegistry("app_paths.json");
  m.env = {{"PATH", (m / "bin").string()},
           {"USERPROFILE", (m / "home").string()},
           {"LOCALAPPDATA", (m / "local").string()},
           {"APPDATA", (m / "roaming").string()},
           {"ProgramFiles", (m / "pf").string()}};
  m.file("bin/claude");
  m.file("bin/codex.cmd");
  m.file("roaming/npm/pi-web.cmd");
  m.file("local/Programs/Codex/Codex.exe");
  m.folder("local/Packages/Claude_pzs8sxrjxfjjc");
  m.file("user/chatbox/Chatbox.exe");
  m.file("pf/LobeHub/LobeHub.exe");
  m.folder("home/.vscode/extensions/continue.continue-1.2.0");
  SidecarApp app;
  app.program = m.file("app/tollvane-sidecar");
  auto host = m.host();
  ASSERT_TRUE(write_codex_profile(host, credential(), fs::canonical(*app.program)));
  ASSERT_TRUE(configure_continue(host, credential()));
  auto list = list_targets(app, host);
  expect_golden(lines_of(list), "list_targets_windows.golden");

  // The same tree with the app moved: the Codex profile no longer names the
  // client beside it, so it is neither configured nor launchable.
  app.program = m.file("moved/tollvane-sidecar");
  list = list_targets(app, host);
  EXPECT_FALSE(list[2]["configured"].get<bool>());
  EXPECT_FALSE(list[2]["launchable"].get<bool>());
}

TEST(ListTargets, SummaryRules) {
  struct Case {
    std::string id;
    bool installed, store, configured;
    std::string action;
    bool launchable;
  };
  const Case cases[] = {
      {"codex_desktop", true, true, true, R"({"kind":"template"})", false},
      {"codex_desktop", true, false, true, R"({"kind":"desktop_config","client":"codex","installer":null})", true},
      {"codex_desktop", true, false, false, R"({"kind":"desktop_config","client":"codex","installer":null})", false},
      {"claude_desktop", false, false, true, R"({"kind":"desktop_config","client":"claude","installer":null})", false},
      {"continue", true, false, true, R"({"kind":"desktop_config","client":"continue","installer":null})", false},
      {"lobe_hub", true, false, false, R"({"kind":"unsupported","reason":"coming_soon"})", false},
      {"chatbox", true, false, false, R"({"kind":"provider_import","client":"chatbox"})", true},
      {"chatbox", true, true, false, R"({"kind":"provider_import","client":"chatbox"})", false},
      {"pi_web", false, false, false, R"({"kind":"web_agent","agent":"pi_web"})", false},
  };
  for (const auto& c : cases) {
    DetectedTarget d;
    d.spec = find_target(c.id);
    d.installed = c.installed;
    if (c.installed) d.path = "/x";
    d.from_store_package = c.store;
    int asked = 0;
    auto s = build_target_summary(d, TargetPlatform::Windows, [&](DesktopClient) {
      ++asked;
      return c.configured;
    });
    auto j = target_summary_json(s);
    EXPECT_EQ(j["action"].dump(), c.action) << c.id;
    EXPECT_EQ(j["launchable"].get<bool>(), c.launchable) << c.id;
    const bool desktop = d.spec->action.kind == TargetActionKind::DesktopConfig;
    EXPECT_EQ(asked, desktop && c.installed ? 1 : 0) << c.id;  // not asked for a missing client
    EXPECT_EQ(j["configured"].get<bool>(), desktop && c.installed && c.configured) << c.id;
    EXPECT_EQ(j["installs_itself"].get<bool>(), c.id == "pi_web") << c.id;
  }
  // The installer of a desktop client is offered where the vendor ships one.
  DetectedTarget d;
  d.spec = find_target("claude_desktop");
  EXPECT_EQ(target_summary_json(build_target_summary(d, TargetPlatform::MacOS, {}))["action"]["installer"],
            "claude_desktop");
}

// A client with no build for the running system is shown as not available
// here: nothing to install (which would only lead to a vendor page) and
// nothing to open. Rows that run here keep their action.
TEST(ListTargets, ClientsWithoutABuildHereAreNotAvailable) {
  struct Case {
    std::string id;
    TargetPlatform platform;
    std::string support, action;
  };
  const std::string elsewhere = R"({"kind":"unsupported","reason":"other_platform"})";
  const Case cases[] = {
      {"claude_desktop", TargetPlatform::Linux, "unsupported", elsewhere},
      {"codex_desktop", TargetPlatform::Linux, "unsupported", elsewhere},
      {"claude_desktop", TargetPlatform::Windows, "supported",
       R"({"kind":"desktop_config","client":"claude","installer":null})"},
      {"codex_desktop", TargetPlatform::MacOS, "supported",
       R"({"kind":"desktop_config","client":"codex","installer":"codex_desktop"})"},
      {"chatbox", TargetPlatform::Linux, "supported", R"({"kind":"provider_import","client":"chatbox"})"},
      {"lobe_hub", TargetPlatform::Linux, "unsupported", R"({"kind":"unsupported","reason":"coming_soon"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " on " + std::string(name_of(c.platform)));
    DetectedTarget d;
    d.spec = find_target(c.id);
    auto j = target_summary_json(build_target_summary(d, c.platform, {}));
    EXPECT_EQ(j["support_state"], c.support);
    EXPECT_EQ(j["action"].dump(), c.action);
    EXPECT_FALSE(j["launchable"].get<bool>());
  }
}

// The installer a desktop client's row offers on each platform is the one
// the installer catalogue can download there, and nothing where it has none.
TEST(ListTargets, DesktopInstallerFollowsTheInstallerCatalogue) {
  struct Case {
    std::string id;
    TargetPlatform platform;
    ojson installer;
  };
  const Case cases[] = {
      {"claude_desktop", TargetPlatform::MacOS, "claude_desktop"},
      {"codex_desktop", TargetPlatform::MacOS, "codex_desktop"},
      {"claude_desktop", TargetPlatform::Windows, nullptr},
      {"codex_desktop", TargetPlatform::Windows, nullptr},
      {"continue", TargetPlatform::MacOS, nullptr},
  };
  for (const auto& c : cases) {
    DetectedTarget d;
    d.spec = find_target(c.id);
    EXPECT_EQ(target_summary_json(build_target_summary(d, c.platform, {}))["action"]["installer"], c.installer)
        << c.id << " " << name_of(c.platform);
  }
}

TEST(OpenInstalledTarget, Table) {
  TargetMachine m;
  m.file("bin/chatbox");
  m.file("sysroot/usr/bin/lobehub-desktop");
  m.env = {{"PATH", (m / "bin").string()}, {"HOME", (m / "home").string()}};
  struct Case {
    std::string id, code;  // "" for success
  };
  const Case cases[] = {
      {"chatbox", ""},
      {"", "not_installed"},
      {std::string(64, 'a'), "not_installed"},
      {std::string(65, 'a'), "invalid_protocol"},
      {"Chatbox", "invalid_protocol"},
      {"cherry-studio", "invalid_protocol"},
      {"lobe_hub", "not_installed"},
      {"vscode", "not_installed"},
  };
  for (const auto& c : cases) {
    m.started->clear();
    auto r = open_installed_target(m.host(), c.id);
    EXPECT_EQ(r ? "" : codeOf(r), c.code) << c.id;
    EXPECT_EQ(m.started->size(), c.code.empty() ? 1u : 0u) << c.id;
  }
  m.startFails = true;
  EXPECT_EQ(codeOf(open_installed_target(m.host(), "chatbox")), "launch_failed");
}

// An installed client is a program: on this system it is started, never
// handed to the opener, which would show the file (or open it in an editor)
// and report success. The Windows shell starts an executable it is handed,
// so there the opener stays; what is no program goes to it everywhere.
TEST(OpenInstalledTarget, ProgramsAreStartedAndOnlyTheRestIsOpened) {
  struct Case {
    std::string name;
    TargetPlatform platform;
    bool executable;
    bool started;  // else opened
  };
  const std::vector<Case> cases = {
      {"Linux program", TargetPlatform::Linux, true, true},
      {"Linux file that is no program", TargetPlatform::Linux, false, false},
      {"Windows program", TargetPlatform::Windows, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TargetMachine m;
    m.platform = c.platform;
    auto chatbox = m.file("bin/chatbox");
    if (!c.executable) fs::permissions(chatbox, fs::perms::owner_read | fs::perms::owner_write);
    auto host = m.host();
    ASSERT_TRUE(start_installed_client(host, fs::canonical(chatbox)));
    const std::vector<std::string> path{fs::canonical(chatbox).string()};
    EXPECT_EQ(*m.started, c.started ? path : std::vector<std::string>{});
    EXPECT_EQ(*m.opened, c.started ? std::vector<std::string>{} : path);
  }
  // The opener failing, or the start, is a failed launch.
  TargetMachine m;
  auto chatbox = m.file("bin/chatbox");
  m.startFails = true;
  EXPECT_FALSE(start_installed_client(m.host(), chatbox));
  m.platform = TargetPlatform::Windows;
  m.openFails = true;
  EXPECT_FALSE(start_installed_client(m.host(), chatbox));
}

}  // namespace
}  // namespace tollvane::desktop::targets
