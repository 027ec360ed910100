/*
 * Tests the path from the relay credential to a configured and opened desktop client, and back
 * again at sign-out. A fake sidecar script prints the credential, configure checks it and writes
 * the client's files, and open starts a fake program or records an editor link. The fixture keeps
 * the machine and the app as mutable state and builds a new host for each call, so a test changes
 * a field and then calls again. Configure has to come before open, and detection has to find the
 * client before either works. The plain table tests cover the credential parser, extended-length
 * paths and file error codes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/platform/syserror.h"
#include "desktop/src/launch/project_dir.h"
#include "desktop/src/targets/desktop_config/claude_profile.h"
#include "desktop/src/targets/desktop_config/client_files.h"
#include "desktop/src/targets/desktop_config/codex_profile.h"
#include "desktop/src/targets/desktop_config/commands.h"
#include "desktop/src/targets/desktop_config/credential.h"
#include "desktop/src/targets/detection.h"
#include "desktop/src/targets/detection_context.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/desktop/target_fakes.h"
#include "tests/support/wait_until.h"

namespace tollvane::desktop::targets {
namespace {

using testing::SidecarApp;
using testing::TargetMachine;
using testing::writeScript;

TEST(WireCredential, Table) {
  struct Case {
    std::string name, text;
    bool ok;
  };
  // Left without its closing brace so that each case can append members and close the object
  // itself.
  const std::string head = R"({"version":1,"base_url":"https://h/v1","api_key":"k")";
  // The format is strict about keys: unknown, repeated and missing required ones are refused. Null
  // is accepted for expires_at but not for models, which may instead be absent. A model must list
  // its endpoint types, though the list may be empty. Whitespace may follow the object, but a
  // second value may not.
  const Case cases[] = {
      {"no models", head + "}", true},
      {"trailing newline", head + "}\n", true},
      {"second value", head + "} {}", false},
      {"models null", head + R"(,"models":null})", false},
      {"expires_at null", head + R"(,"expires_at":null})", true},
      {"expires_at text", head + R"(,"expires_at":"2026-01-01T00:00:00Z"})", true},
      {"model defaults", head + R"(,"models":[{"id":"m","supported_endpoint_types":[]}]})", true},
      {"model without types", head + R"(,"models":[{"id":"m"}]})", false},
      {"model with null types", head + R"(,"models":[{"id":"m","supported_endpoint_types":null}]})", false},
      {"model with extra key", head + R"(,"models":[{"id":"m","supported_endpoint_types":[],"name":"x"}]})", false},
      {"bridge not boolean",
       head + R"(,"models":[{"id":"m","supported_endpoint_types":[],"chat_completions_bridge":1}]})", false},
      {"extra key", head + R"(,"extra":1})", false},
      {"repeated key", head + R"(,"api_key":"k"})", false},
      {"version as float", R"({"version":1.0,"base_url":"https://h/v1","api_key":"k"})", false},
      {"version out of range", R"({"version":256,"base_url":"https://h/v1","api_key":"k"})", false},
      {"missing key", R"({"version":1,"base_url":"https://h/v1"})", false},
      {"array", "[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_wire_credential(c.text).ok(), c.ok) << c.name;
  auto full = parse_wire_credential(
      head +
      R"(,"models":[{"id":"m","owned_by":"o","supported_endpoint_types":["openai"],"chat_completions_bridge":true}]})");
  ASSERT_TRUE(full);
  ASSERT_EQ(full->models.size(), 1u);
  EXPECT_EQ(full->models[0].owned_by, "o");
  EXPECT_TRUE(full->models[0].chat_completions_bridge);
}

// Pastes its arguments into the JSON without escaping them, so a caller writes JSON escapes
// itself: the C++ text "sk\\t1" reaches the parser as \t and becomes a tab. The default base ends
// in a slash so that trimming is exercised, and the default models give Claude and Codex one
// suitable entry each.
std::string credential_json(
    const std::string& key, int version = 1, const std::string& base = "https://h.example/v1/",
    const std::string& models =
        R"([{"id":"claude-opus-4","supported_endpoint_types":["anthropic"]},{"id":"gpt-5.2","supported_endpoint_types":["openai","openai-response"]}])") {
  return R"({"version":)" + std::to_string(version) + R"(,"base_url":")" + base + R"(","api_key":")" + key +
         R"(","models":)" + models + "}";
}

TEST(RelayCredential, Checks) {
  struct Case {
    std::string name, text;
    bool ok;
  };
  // These are rules on the values of well-formed JSON. The key may be 1 to 8192 bytes long and may
  // hold a space but no control character, and the base address follows the relay address rules.
  const Case cases[] = {
      {"8192-byte key", credential_json(std::string(8192, 'k')), true},
      {"8193-byte key", credential_json(std::string(8193, 'k')), false},
      {"empty key", credential_json(""), false},
      {"key with a space", credential_json("sk 1"), true},
      {"key with a tab", credential_json("sk\\t1"), false},
      {"key with U+0085", credential_json("sk\\u00851"), false},
      {"version 2", credential_json("k", 2), false},
      {"plain http base", credential_json("k", 1, "http://h.example/v1"), false},
      {"base without v1", credential_json("k", 1, "https://h.example/api"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_relay_credential(c.text).ok(), c.ok) << c.name;
  auto r = read_relay_credential(credential_json("k"));
  ASSERT_TRUE(r);
  // The trailing slash of the default base is gone: the credential carries the normalized address,
  // not the text received.
  EXPECT_EQ(r->base_url, "https://h.example/v1");
  EXPECT_EQ(r->models.size(), 2u);
}

// A Windows machine over a temporary tree with the three clients installed
// as fake programs that record how they were started.
struct Configure : ::testing::Test {
  TargetMachine m;
  SidecarApp app;
  // Writes one line per argument, then the two variables, into a log beside the program. With no
  // arguments only the two variable lines appear, and an unset variable leaves its line empty
  // after the equals sign.
  const std::string recorder =
      "printf '%s\\n' \"$@\" \"CODEX_HOME=$CODEX_HOME\" \"CLAUDE=$CLAUDE_USER_DATA_DIR\" > \"$0.log\"";

  // Every folder variable points into the temporary tree, so detection and writes stay there. The
  // roaming folder is only named, not created, which the sign-out tests rely on. Continue is found
  // through an extension folder, not a program.
  void SetUp() override {
    m.platform = TargetPlatform::Windows;
    m.env = {{"PATH", (m / "bin").string()},
             {"USERPROFILE", (m / "home").string()},
             {"LOCALAPPDATA", (m / "local").string()},
             {"APPDATA", (m / "roaming").string()}};
    m.folder("bin");
    writeScript(m.folder("local/Programs/Codex") / "Codex.exe", recorder);
    writeScript(m.folder("local/Programs/Claude") / "Claude.exe", recorder);
    m.folder("home/.vscode/extensions/continue.continue-1.0.0");
    // The JSON stands inside single quotes in a shell script, so a credential used this way must
    // not contain a single quote.
    sidecar("printf '%s\\n' '" + credential_json("sk-relay-1") + "'");
  }
  // Replaces the script at the same path, so a profile that already names this sidecar still
  // matches afterwards.
  void sidecar(const std::string& body) { app.program = writeScript(m.folder("app") / "tollvane-sidecar", body); }
  // Takes a new host on each call, so that edits to m.env or m.openFails made between calls take
  // effect.
  base::Result<std::nullptr_t> configure(DesktopClient c) { return desktop_configure(app, m.host(), c); }
  base::Result<std::nullptr_t> open(DesktopClient c) { return desktop_open(app, m.host(), c); }
  // What a started fake program recorded (waits for the detached child). Its
  // one write follows the file's creation, by however long a loaded machine
  // holds it back: the record counts once it has its last line.
  std::string started(const std::string& rel) {
    std::string got;
    testsupport::waitUntil(
        [&] {
          got = m.read(rel + ".log");
          return got.find("CLAUDE=") != std::string::npos;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(25));
    // If the wait runs out, this returns whatever was read, and the caller's comparison fails
    // showing it.
    return got;
  }
};

TEST_F(Configure, SidecarOutcomes) {
  struct Case {
    std::string name, script, code;  // "" for success
  };
  const std::string valid = "printf '%s\\n' '" + credential_json("sk-1") + "'";
  // The exit status is judged before the output: a valid credential followed by exit 1 is still
  // refused, and death by signal counts the same. The last case exits with 3 unless the arguments
  // are exactly the expected ones, so its success proves the command line.
  const Case cases[] = {
      {"valid JSON but exit 1", valid + "; exit 1", "not_signed_in"},
      {"killed", "kill -9 $$", "not_signed_in"},
      {"version 2", "printf '%s\\n' '" + credential_json("sk-1", 2) + "'", "invalid_protocol"},
      {"8192-byte key", "printf '%s\\n' '" + credential_json(std::string(8192, 'k')) + "'", ""},
      {"8193-byte key", "printf '%s\\n' '" + credential_json(std::string(8193, 'k')) + "'", "invalid_protocol"},
      {"not JSON", "echo hello", "invalid_protocol"},
      {"arguments are the credential run",
       "[ \"$*\" = 'auth credential --format=json --include-models' ] || exit 3; " + valid, ""},
  };
  for (const auto& c : cases) {
    sidecar(c.script);
    auto r = configure(DesktopClient::Claude);
    EXPECT_EQ(r ? "" : codeOf(r), c.code) << c.name;
  }
  // With no sidecar path there is nothing to run, and that has a code of its own, distinct from a
  // sidecar that fails.
  app.program.reset();
  EXPECT_EQ(codeOf(configure(DesktopClient::Claude)), "sidecar_missing");
}

TEST_F(Configure, NotInstalledRunsNothing) {
  // Leaves a marker file when run. Its absence at the end proves that detection is checked before
  // a credential is asked for.
  sidecar("touch \"$0.ran\"");
  fs::remove_all(m / "local/Programs/Claude");
  m.folder("local/Packages/Claude_abc");  // a Store package is not ours to configure
  EXPECT_EQ(codeOf(configure(DesktopClient::Claude)), "not_installed");
  EXPECT_FALSE(fs::exists(m / "app/tollvane-sidecar.ran"));
}

TEST_F(Configure, CodexProfileAndOpen) {
  // Checked before configure, while no profile exists yet.
  EXPECT_EQ(codeOf(open(DesktopClient::Codex)), "invalid_request");  // installed, never configured
  ASSERT_TRUE(configure(DesktopClient::Codex));
  const fs::path profile = m / "roaming/Tollvane Connect/Codex";
  const std::string text = m.read("roaming/Tollvane Connect/Codex/config.toml");
  // The profile holds the resolved path of the sidecar, so the expected text is resolved too; the
  // two would differ if the temporary folder were reached through a link.
  EXPECT_NE(text.find("command = \"" + fs::canonical(*app.program).string() + "\""), std::string::npos);
  // Of the two models in the credential, gpt-5.2 is the one that lists "openai-response".
  EXPECT_NE(text.find("model = \"gpt-5.2\""), std::string::npos);
  EXPECT_EQ(text.find("sk-relay-1"), std::string::npos);  // the key never sits in the file
  EXPECT_TRUE(desktop_client_configured(app, m.host(), DesktopClient::Codex));
  ASSERT_TRUE(open(DesktopClient::Codex));
  // Codex gets its profile through CODEX_HOME alone: no argument lines come before it in the
  // record.
  EXPECT_EQ(started("local/Programs/Codex/Codex.exe"), "CODEX_HOME=" + profile.string() + "\nCLAUDE=\n");
  // The app moved away from the sidecar the profile names.
  sidecar("exit 0");
  // The script at the old path still exists, so it is the changed path, not a missing file, that
  // makes the profile count as not configured.
  app.program = writeScript(m.folder("moved") / "tollvane-sidecar", "exit 0");
  EXPECT_FALSE(desktop_client_configured(app, m.host(), DesktopClient::Codex));
  EXPECT_EQ(codeOf(open(DesktopClient::Codex)), "invalid_request");
}

TEST_F(Configure, ClaudeProfileAndOpen) {
  ASSERT_TRUE(configure(DesktopClient::Claude));
  const fs::path profile = m / "roaming/Claude-Tollvane";
  EXPECT_TRUE(claude_profile_configured(profile));
  ASSERT_TRUE(open(DesktopClient::Claude));
  // Claude is given the profile folder twice, as an argument and in the environment.
  EXPECT_EQ(started("local/Programs/Claude/Claude.exe"),
            "--user-data-dir=" + profile.string() + "\nCODEX_HOME=\nCLAUDE=" + profile.string() + "\n");
  // A valid credential whose only model lists "openai" leaves nothing Claude can use.
  sidecar("printf '%s\\n' '" +
          credential_json("k", 1, "https://h.example/v1", R"([{"id":"m","supported_endpoint_types":["openai"]}])") +
          "'");
  EXPECT_EQ(codeOf(configure(DesktopClient::Claude)), "no_compatible_models");
  // A start that fails is reported.
  fs::permissions(m / "local/Programs/Claude/Claude.exe", fs::perms::owner_read);
  // The profile from the first configure is still in place after the refused one: open gets as far
  // as starting the program, which can no longer be executed, instead of answering
  // invalid_request.
  EXPECT_EQ(codeOf(open(DesktopClient::Claude)), "launch_failed");
}

TEST_F(Configure, ContinueOpensTheEditorLink) {
  EXPECT_EQ(codeOf(open(DesktopClient::Continue)), "invalid_request");  // installed, never configured
  ASSERT_TRUE(configure(DesktopClient::Continue));
  ASSERT_TRUE(open(DesktopClient::Continue));
  EXPECT_EQ(*m.opened, std::vector<std::string>{"vscode:extension/Continue.continue"});
  // The fake opener still records the link but reports failure, and open has to pass that on.
  m.openFails = true;
  EXPECT_EQ(codeOf(open(DesktopClient::Continue)), "launch_failed");
}

// The insiders link is chosen when a folder of the detected extension path is
// named exactly ".vscode-insiders".
TEST_F(Configure, InsidersLinkNeedsTheExactFolderName) {
  struct Case {
    std::string home, link;
  };
  // The home folder itself supplies the odd names, while the extension always sits under plain
  // ".vscode". For the second case the detected path is
  // x/.vscode-insiders/h2/.vscode/extensions/..., and the match on a parent folder is enough.
  // Another letter case or a longer name does not match.
  const Case cases[] = {
      {"h1", "vscode:extension/Continue.continue"},
      {"x/.vscode-insiders/h2", "vscode-insiders:extension/Continue.continue"},
      {"x/.VSCode-Insiders/h3", "vscode:extension/Continue.continue"},
      {"x/.vscode-insiders-old/h4", "vscode:extension/Continue.continue"},
  };
  for (const auto& c : cases) {
    m.env["USERPROFILE"] = (m / c.home).string();
    m.folder(c.home + "/.vscode/extensions/continue.continue-2.0.0");
    // Repeated for each home, because the Continue files live under it and a new home starts
    // unconfigured.
    ASSERT_TRUE(configure(DesktopClient::Continue)) << c.home;
    // The record is shared by all hosts made from m, so links from earlier rounds would otherwise
    // still be in it.
    m.opened->clear();
    ASSERT_TRUE(open(DesktopClient::Continue)) << c.home;
    EXPECT_EQ(*m.opened, std::vector<std::string>{c.link}) << c.home;
  }
  // The insiders editor's own extension folder.
  m.env["USERPROFILE"] = (m / "h5").string();
  // Only the insiders folder exists in this home, so detection cannot settle on a plain ".vscode"
  // one.
  m.folder("h5/.vscode-insiders/extensions/continue.continue-2.0.0");
  ASSERT_TRUE(configure(DesktopClient::Continue));
  m.opened->clear();
  ASSERT_TRUE(open(DesktopClient::Continue));
  EXPECT_EQ(m.opened->back(), "vscode-insiders:extension/Continue.continue");
}

// On Windows the detected paths come in the extended-length form
// ("\\?\C:\..."): detection keeps that form, and the insiders test still
// finds the folder names between its backslashes.
TEST_F(Configure, WindowsPathsInTheirExtendedLengthForm) {
  TargetHost h = m.host();
  // Resolved first, because the replacement below cuts this many characters off a resolved path;
  // an unresolved root could have a different length.
  const std::string root = fs::canonical(m.root()).string();
  // Stands in for Windows path resolution on a real tree. With the root at /tmp/t, the file
  // /tmp/t/local/a.exe loses the root, has its slashes turned round, and comes back as
  // \\?\C:\tree\local\a.exe. A path that does not resolve keeps its error and gives an empty path.
  h.canonical = [root](const fs::path& p, std::error_code& ec) {
    fs::path c = fs::canonical(p, ec);
    if (ec) return fs::path();
    std::string rest = c.string().substr(root.size());
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return fs::path(extended_length_form("C:\\tree" + rest));
  };
  // Uses h directly, since the fixture's helpers build a new host without the replaced canonical
  // function.
  const auto detected = detect_targets(collect_detection_context(h), h);
  const DetectedTarget* codex = find_detected(detected, "codex_desktop");
  ASSERT_TRUE(codex && codex->path);
  EXPECT_EQ(codex->path->string(), "\\\\?\\C:\\tree\\local\\Programs\\Codex\\Codex.exe");

  struct Case {
    std::string home, link;
  };
  const Case cases[] = {
      {"y/.vscode-insiders/h1", "vscode-insiders:extension/Continue.continue"},
      {"y/.VSCode-Insiders/h2", "vscode:extension/Continue.continue"},
      {"y/h3", "vscode:extension/Continue.continue"},
  };
  for (const auto& c : cases) {
    m.env["USERPROFILE"] = (m / c.home).string();
    m.folder(c.home + "/.vscode/extensions/continue.continue-2.0.0");
    // h holds a copy of the earlier environment. Only this function is renewed, so that the
    // replaced canonical stays; the opener still writes to the list that m shares.
    h.getenv = m.host().getenv;
    ASSERT_TRUE(desktop_configure(app, h, DesktopClient::Continue)) << c.home;
    m.opened->clear();
    ASSERT_TRUE(desktop_open(app, h, DesktopClient::Continue)) << c.home;
    EXPECT_EQ(*m.opened, std::vector<std::string>{c.link}) << c.home;
  }
}

TEST(ExtendedLengthForm, Table) {
  struct Case {
    std::string in, out;
  };
  // Only a drive letter with colon and backslash, or a network share, gets the prefix. For a
  // share, "\\?\UNC\" takes the place of the two leading backslashes. Other text comes back
  // unchanged, so applying the form twice gives the same result as once.
  const Case cases[] = {
      {"C:\\Work\\app", "\\\\?\\C:\\Work\\app"},
      {"d:\\", "\\\\?\\d:\\"},
      {"\\\\server\\share\\dir", "\\\\?\\UNC\\server\\share\\dir"},
      {"\\\\?\\C:\\Work", "\\\\?\\C:\\Work"},                  // already extended
      {"\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share"},  // already extended
      {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},                    // a device path
      {"C:/Work/app", "C:/Work/app"},                    // forward slashes are not taken as they stand
      {"C:relative", "C:relative"},
      {"relative\\dir", "relative\\dir"},
      {"/tmp/x", "/tmp/x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extended_length_form(c.in), c.out) << c.in;
  // The project folder's normalisation takes the prefix off again.
  for (const std::string p : {"C:\\Work\\app", "\\\\server\\share\\dir"})
    EXPECT_EQ(launch::strip_verbatim_prefix(extended_length_form(p)), p);
}

TEST_F(Configure, SignOutRemovesWhatWasWritten) {
  // The user's own files come first, so configure has something to preserve and sign-out has
  // something to restore exactly.
  m.file("home/.continue/config.yaml", "name: mine\n");
  m.file("home/.continue/.env", "MINE=1\n");
  ASSERT_TRUE(configure(DesktopClient::Codex));
  ASSERT_TRUE(configure(DesktopClient::Claude));
  ASSERT_TRUE(configure(DesktopClient::Continue));
  // Rendering onto empty text gives just the marked block, which the test then places in the
  // middle of a user's file.
  auto block = *render_codex_config("", "https://h.example/v1", std::nullopt, "/opt/t/tollvane-sidecar");
  m.file("home/.codex/config.toml", "model = \"o3\"\n" + block + "\n[tui]\nx = 1\n");
  ASSERT_TRUE(remove_desktop_client_configs(m.host()));
  EXPECT_FALSE(fs::exists(m / "roaming/Tollvane Connect/Codex"));
  EXPECT_FALSE(fs::exists(m / "roaming/Claude-Tollvane"));
  // Only the Codex folder below it is removed; the parent stays.
  EXPECT_TRUE(fs::exists(m / "roaming/Tollvane Connect"));
  EXPECT_EQ(m.read("home/.continue/config.yaml"), "name: mine\n");
  EXPECT_EQ(m.read("home/.continue/.env"), "MINE=1\n");
  // Exactly the block is cut out. The blank line before [tui] remains, because it came from the
  // text after the block.
  EXPECT_EQ(m.read("home/.codex/config.toml"), "model = \"o3\"\n\n[tui]\nx = 1\n");
  EXPECT_FALSE(desktop_client_configured(app, m.host(), DesktopClient::Continue));
}

TEST_F(Configure, SignOutWithNothingPresentWritesNothing) {
  // Drops the folders made by SetUp, so that the checks below can tell whether sign-out creates
  // any.
  fs::remove_all(m / "home");
  ASSERT_TRUE(remove_desktop_client_configs(m.host()));
  EXPECT_FALSE(fs::exists(m / "home"));
  EXPECT_FALSE(fs::exists(m / "roaming"));
  // A user Codex file with an unpaired start marker is left as it is.
  m.file("home/.codex/config.toml", "a = 1\n# >>> tollvane-codex\nb = 2\n");
  ASSERT_TRUE(remove_desktop_client_configs(m.host()));
  EXPECT_EQ(m.read("home/.codex/config.toml"), "a = 1\n# >>> tollvane-codex\nb = 2\n");
}

TEST_F(Configure, SignOutWithoutAppDataFailsAfterContinue) {
  ASSERT_TRUE(configure(DesktopClient::Continue));
  // Without APPDATA the two profile folders cannot be worked out, while the Continue folder
  // depends only on USERPROFILE.
  m.env.erase("APPDATA");
  EXPECT_EQ(codeOf(remove_desktop_client_configs(m.host())), "unavailable");
  // There was no config.yaml before configure, so cleaning up deletes the file instead of leaving
  // an empty one.
  EXPECT_FALSE(fs::exists(m / "home/.continue/config.yaml"));  // the Continue step ran first
}

// A failed credential command is told by the code its error line carries:
// a sign-in in a terminal holding the credentials lock is not "signed out".
TEST_F(Configure, ACredentialFailureKeepsItsCause) {
  struct Case {
    std::string name, code, want;
  };
  // The code alone does not settle the answer: "unavailable" becomes credentials_busy when the
  // text after it speaks of the credential cache lock, with or without the holder's name, and
  // otherwise stays unavailable. An unknown code also falls back to unavailable.
  const Case cases[] = {
      {"not signed in", "not_logged_in", "not_signed_in"},
      {"unusable credentials", "invalid_credentials", "not_signed_in"},
      {"lock held by a sign-in", "unavailable: lock credential cache: i/o timeout", "credentials_busy"},
      {"lock held by a sign-in it names",
       "unavailable: lock credential cache: i/o timeout: the credentials lock is still held by process 12 (tollvane "
       "auth login) after 5s: finish or cancel that command, or end it (kill 12), then try again",
       "credentials_busy"},
      {"no relay key", "no_relay_key", "no_relay_key"},
      {"service down", "unavailable: load relay model catalog: connection refused", "unavailable"},
      {"unknown code", "something_new", "unavailable"},
  };
  for (const auto& c : cases) {
    // The cause is read from standard error, and ": because" after the code shows that trailing
    // text does not disturb it.
    sidecar("echo 'Error: TOLLVANE_CREDENTIAL_ERROR:" + c.code + ": because' >&2; exit 1");
    EXPECT_EQ(codeOf(configure(DesktopClient::Continue)), c.want) << c.name;
  }
}

// Sign-out runs every step whatever the others gave: a client file that
// cannot be cleaned (here a linked .env, which is refused) leaves no other
// client's files behind, and stale copies of the key beside .env go too.
TEST_F(Configure, SignOutCleansEveryOtherFileWhenOneFails) {
  ASSERT_TRUE(configure(DesktopClient::Codex));
  ASSERT_TRUE(configure(DesktopClient::Claude));
  ASSERT_TRUE(configure(DesktopClient::Continue));
  auto block = *render_codex_config("", "https://h.example/v1", std::nullopt, "/opt/t/tollvane-sidecar");
  m.file("home/.codex/config.toml", "model = \"o3\"\n" + block);
  m.file("elsewhere/env", "TOLLVANE_RELAY_KEY=sk-relay-1\n");
  // The name has to be free first, since creating a link fails when something already exists
  // there.
  fs::remove(m / "home/.continue/.env");
  fs::create_symlink(m / "elsewhere/env", m / "home/.continue/.env");
  m.file("home/.continue/.env.tmp-123", "TOLLVANE_RELAY_KEY=sk-relay-1\n");
  // Sets the stray copy's age to 30 seconds; the test makes no claim about a copy written just
  // now.
  fs::last_write_time(m / "home/.continue/.env.tmp-123", fs::file_time_type::clock::now() - std::chrono::seconds(30));

  // The refusal of the link is still the result, although the steps checked below did their work.
  EXPECT_EQ(codeOf(remove_desktop_client_configs(m.host())), "invalid_protocol");
  EXPECT_FALSE(fs::exists(m / "roaming/Tollvane Connect/Codex"));
  EXPECT_FALSE(fs::exists(m / "roaming/Claude-Tollvane"));
  EXPECT_EQ(m.read("home/.codex/config.toml"), "model = \"o3\"\n");
  EXPECT_FALSE(fs::exists(m / "home/.continue/.env.tmp-123"));
  EXPECT_TRUE(fs::is_symlink(m / "home/.continue/.env"));
  // Both the link and the file it leads to are left as they were.
  EXPECT_EQ(m.read("elsewhere/env"), "TOLLVANE_RELAY_KEY=sk-relay-1\n");
}

// Nothing is removed or rewritten through a link: not through a linked
// "Tollvane Connect" folder, and a linked user Codex file is refused rather
// than replaced by a file of its own while its target keeps the block.
TEST_F(Configure, SignOutNeverWorksThroughALink) {
  // Through the link made below, the Codex profile path leads to outside/Codex, so removing that
  // folder by its path would delete this file.
  m.file("outside/Codex/user-file", "mine");
  // SetUp only names this folder, and the link needs an existing parent.
  fs::create_directories(m / "roaming");
  fs::create_directory_symlink(m / "outside", m / "roaming/Tollvane Connect");
  auto block = *render_codex_config("", "https://h.example/v1", std::nullopt, "/opt/t/tollvane-sidecar");
  m.file("dotfiles/codex.toml", "model = \"o3\"\n" + block);
  m.folder("home/.codex");
  fs::create_symlink(m / "dotfiles/codex.toml", m / "home/.codex/config.toml");

  EXPECT_EQ(codeOf(remove_desktop_client_configs(m.host())), "invalid_protocol");
  EXPECT_EQ(m.read("outside/Codex/user-file"), "mine");
  EXPECT_TRUE(fs::is_symlink(m / "home/.codex/config.toml"));
  // The target keeps its block unchanged, which goes with the error returned: the caller learns
  // that this file was not cleaned.
  EXPECT_EQ(m.read("dotfiles/codex.toml"), "model = \"o3\"\n" + block);
}

TEST(FileFailureCode, AFullDiskIsSaidSo) {
  // The system error has to be recognised through the added "write x" context. An exceeded quota
  // (EDQUOT) counts as a full disk, while a permission error keeps the general code.
  EXPECT_EQ(file_failure_code(base::wrap(platform::errnoError(ENOSPC), "write x")), "disk_full");
  EXPECT_EQ(file_failure_code(base::wrap(platform::errnoError(EDQUOT), "write x")), "disk_full");
  EXPECT_EQ(file_failure_code(base::wrap(platform::errnoError(EACCES), "write x")), "unavailable");
}

}  // namespace
}  // namespace tollvane::desktop::targets
