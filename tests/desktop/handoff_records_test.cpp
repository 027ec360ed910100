// The editor hand-off's records: the credential read from the sidecar, the
// Open VSX release record, the redirect rule, the two JSON texts and the
// editor's command line derived from the detected path.
#include <gtest/gtest.h>

#include "desktop/src/handoff/editor_cli.h"
#include "desktop/src/handoff/vscode_records.h"

namespace tollvane::desktop::handoff {
namespace {

using targets::TargetPlatform;

// Builds one credential record ending in a newline. `extra` is spliced in straight after the key's
// closing quote, so it has to bring its own leading comma, as in `,"expires_at":null`. Nothing is
// escaped here: a quote or backslash in `base` or `key` would break the JSON.
std::string wire(const std::string& base, const std::string& key, const std::string& extra = "") {
  return R"({"version":1,"base_url":")" + base + R"(","api_key":")" + key + "\"" + extra + "}\n";
}

// Each row gives a base URL and key, whether the pair is accepted, and the base URL expected back.
// Trailing slashes are dropped, so `/v1///` comes back as `/v1`, while a prefix before the last
// segment is kept, as in `/api/v1`.
TEST(HandoffCredential, BaseUrlAndKeyChecks) {
  struct Case {
    std::string base, key;
    bool ok;
    std::string handedOn;
  };
  // The longest key accepted, 8192 bytes; the row that appends one more `k` makes 8193 and is
  // refused.
  const std::string k8192(8192, 'k');
  // Plain http passes here for the two loopback hosts and fails for a named one. `/xv1` shows that
  // `v1` must be a whole path segment, not just the ending. A bare `?` or `#` is refused even with
  // nothing after it. The last key holds the bytes C2 85, the UTF-8 form of the control character
  // U+0085, refused like the tab.
  const std::vector<Case> cases = {
      {"https://relay.example/v1/", "sk", true, "https://relay.example/v1"},
      {"https://relay.example/api/v1", "sk", true, "https://relay.example/api/v1"},
      {"https://relay.example/v1///", "sk", true, "https://relay.example/v1"},
      {"http://127.0.0.1:8080/v1", "sk", true, "http://127.0.0.1:8080/v1"},
      {"http://localhost/v1", "sk", true, "http://localhost/v1"},
      {"http://relay.example/v1", "sk", false, ""},
      {"https://relay.example/v2", "sk", false, ""},
      {"https://relay.example/xv1", "sk", false, ""},
      {"https://user@relay.example/v1", "sk", false, ""},
      {"https://relay.example/v1?", "sk", false, ""},
      {"https://relay.example/v1#", "sk", false, ""},
      {"https://relay.example\\v1", "sk", false, ""},
      {"relay.example/v1", "sk", false, ""},
      {"https://relay.example/v1", k8192, true, "https://relay.example/v1"},
      {"https://relay.example/v1", k8192 + "k", false, ""},
      {"https://relay.example/v1", "", false, ""},
      {"https://relay.example/v1", "sk\tx", false, ""},
      {"https://relay.example/v1", "sk\xc2\x85x", false, ""},
  };
  for (const auto& c : cases) {
    auto r = check_handoff_credential(c.base, c.key);
    // Fatal, because the checks below read through `r`, which holds no value after a refusal. The
    // message gives the key's size, as a key can run to thousands of bytes.
    ASSERT_EQ(r.ok(), c.ok) << c.base << " / key of " << c.key.size();
    if (!c.ok) {
      EXPECT_EQ(codeOf(r), "invalid_protocol");
      continue;
    }
    EXPECT_EQ(r->base_url, c.handedOn);
    EXPECT_EQ(r->api_key, c.key);
  }
}

TEST(HandoffCredential, ReadsOnlyTheFourFieldRecord) {
  const std::string base = "https://relay.example/v1";
  struct Case {
    std::string text;
    bool ok;
  };
  // `expires_at` may be absent, null or a string, but not a number. Keys outside the record are
  // refused, not skipped. A repeated `version` fails even though both values agree, and so does a
  // second JSON value after the record.
  const std::vector<Case> cases = {
      {wire(base, "sk"), true},
      {wire(base, "sk", R"(,"expires_at":null)"), true},
      {wire(base, "sk", R"(,"expires_at":"2026-01-01T00:00:00Z")"), true},
      {wire(base, "sk", R"(,"models":[])"), false},
      {wire(base, "sk", R"(,"other":1)"), false},
      {wire(base, "sk", R"(,"expires_at":5)"), false},
      {R"({"version":2,"base_url":"https://relay.example/v1","api_key":"sk"})", false},
      {R"({"version":"1","base_url":"https://relay.example/v1","api_key":"sk"})", false},
      {R"({"version":1,"version":1,"base_url":"https://relay.example/v1","api_key":"sk"})", false},
      {R"({"version":1,"api_key":"sk"})", false},
      {wire(base, "sk") + "{}", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = read_handoff_credential(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) {
      EXPECT_EQ(codeOf(r), "invalid_protocol");
    }
  }
}

// The first member is an origin with its scheme, used as the start of the download URL; the second
// is a bare host name that redirects may also lead to.
const OpenVsxHosts kHosts{"https://open-vsx.example", "files.example"};

TEST(OpenVsxRelease, OnlyThePinnedDownloadableReleaseReads) {
  // The extra `files` key shows that unknown keys are skipped here, unlike in the credential
  // record.
  const std::string good =
      R"({"namespace":"tollvane-ai","name":"tollvane-vscode","version":"2.1.0","downloadable":true,"files":{"x":1}})";
  auto r = read_openvsx_release(good, kHosts);
  ASSERT_TRUE(r) << codeOf(r);
  EXPECT_EQ(r->version, "2.1.0");
  // The address is put together from the configured origin and the namespace, name and version;
  // the reply itself carries no link.
  EXPECT_EQ(
      r->download_url,
      "https://open-vsx.example/api/tollvane-ai/tollvane-vscode/2.1.0/file/tollvane-ai.tollvane-vscode-2.1.0.vsix");
  for (
      const std::string bad : {
          R"({"namespace":"tollvane-ai","name":"tollvane-vscode","version":"2.1.1","downloadable":true})",
          R"({"namespace":"other","name":"tollvane-vscode","version":"2.1.0","downloadable":true})",
          R"({"namespace":"tollvane-ai","name":"tollvane-vscodex","version":"2.1.0","downloadable":true})",
          R"({"namespace":"tollvane-ai","name":"tollvane-vscode","version":"2.1.0","downloadable":false})",
          R"({"namespace":"tollvane-ai","name":"tollvane-vscode","version":"2.1.0","downloadable":"true"})",
          R"({"namespace":"tollvane-ai","name":"tollvane-vscode","version":"2.1.0"})",
          R"({"namespace":"tollvane-ai","namespace":"tollvane-ai","name":"tollvane-vscode","version":"2.1.0","downloadable":true})",
          R"({"namespace":"tollvane-ai","name":"tollvane-vscode","version":"2.1.0","downloadable":true} x)",
          R"([])",
      }) {
    auto b = read_openvsx_release(bad, kHosts);
    ASSERT_FALSE(b) << bad;
    EXPECT_EQ(codeOf(b), "invalid_protocol");
  }
  // Nesting past 128 levels in a skipped key is refused too.
  std::string deep =
      R"({"namespace":"tollvane-ai","name":"tollvane-vscode","version":"2.1.0","downloadable":true,"x":)";
  // The 128 arrays sit inside the outer object, which makes 129 levels. The brackets balance, so
  // the text is well-formed JSON and depth is what gets it refused.
  deep += std::string(128, '[') + std::string(128, ']') + "}";
  EXPECT_FALSE(read_openvsx_release(deep, kHosts));
}

TEST(OpenVsxRedirect, PolicyTable) {
  const std::vector<std::string> one = {"https://open-vsx.example/a"};
  const std::vector<std::string> four(4, "https://open-vsx.example/a");
  // `via` lists the addresses already requested. The same `files.example` target is followed after
  // four of them and refused after five, so these two rows differ in the count alone.
  const std::vector<std::string> five(5, "https://open-vsx.example/a");
  struct Case {
    std::string next;
    const std::vector<std::string>* via;
    bool follows;
  };
  // Host names compare without regard to case and another port on the registry host is allowed,
  // but both hosts need https. `open-vsx.example.evil` guards against matching a host by its
  // prefix.
  const std::vector<Case> cases = {
      {"https://open-vsx.example/b", &one, true},       {"https://open-vsx.example:8443/b", &one, true},
      {"https://FILES.example/blob", &one, true},       {"https://files.example/blob", &four, true},
      {"https://files.example/blob", &five, false},     {"http://open-vsx.example/b", &one, false},
      {"http://files.example/b", &one, false},          {"https://evil.example/b", &one, false},
      {"https://open-vsx.example.evil/b", &one, false}, {"ftp://open-vsx.example/b", &one, false},
  };
  for (const auto& c : cases) {
    // A set error means the redirect is refused and an empty one means it is followed, hence the
    // `!e` below.
    base::Error e = openvsx_redirect_policy(kHosts, c.next, *c.via);
    EXPECT_EQ(!e, c.follows) << c.next << " after " << c.via->size();
    if (e) {
      EXPECT_EQ(e.message(), "Open VSX redirect left the trusted HTTPS boundary");
    }
  }
}

TEST(HandoffRecords, WritersAreCompactAndOrdered) {
  EXPECT_EQ(handoff_start_json(60), R"({"expires_in_seconds":60})");
  // The key is a `k`, a quote, a backslash and a newline. The expected text is a raw string, so
  // its backslashes are the escapes really written, and the record has no trailing newline.
  EXPECT_EQ(handoff_credential_json("https://r.example/v1", "k\"\\\n"),
            R"({"version":1,"base_url":"https://r.example/v1","api_key":"k\"\\\n"})");
}

TEST(EditorCli, CommandLinePerPlatform) {
  // The script's name is recognised in any letter case. The install folder is two steps up, from
  // `bin/CODE.CMD` to `bin` to `/apps/VS Code`, and `Code.exe` is taken from there; starting from
  // the executable must give the same command.
  const EditorCli fromScript = find_editor_cli("/apps/VS Code/bin/CODE.CMD", TargetPlatform::Windows);
  const EditorCli fromExe = find_editor_cli("/apps/VS Code/Code.exe", TargetPlatform::Windows);
  EXPECT_EQ(fromScript.program, std::filesystem::path("/apps/VS Code/Code.exe"));
  EXPECT_EQ(fromExe.program, fromScript.program);
  EXPECT_EQ(fromExe.args, fromScript.args);
  // Fatal, since the next check indexes the first argument.
  ASSERT_EQ(fromExe.args.size(), 1u);
  EXPECT_EQ(std::filesystem::path(fromExe.args[0]), std::filesystem::path("/apps/VS Code/resources/app/out/cli.js"));
  // `ELECTRON_RUN_AS_NODE` makes the Electron executable behave as plain Node, so it runs the
  // `cli.js` argument instead of opening a window. The comparison covers the order of the pairs
  // too.
  const std::vector<std::pair<std::string, std::string>> env = {{"ELECTRON_RUN_AS_NODE", "1"}, {"VSCODE_DEV", ""}};
  EXPECT_EQ(fromExe.env, env);
  // No parent to climb to: the path itself is the folder.
  EXPECT_EQ(find_editor_cli("code.cmd", TargetPlatform::Windows).program, std::filesystem::path("code.cmd/Code.exe"));

  // The detected path is the app bundle, and the program is the `code` script inside it, which
  // needs no arguments or environment of its own.
  const EditorCli mac = find_editor_cli("/Applications/Visual Studio Code.app", TargetPlatform::MacOS);
  EXPECT_EQ(mac.program, std::filesystem::path("/Applications/Visual Studio Code.app/Contents/Resources/app/bin/code"));
  EXPECT_TRUE(mac.args.empty());
  EXPECT_TRUE(mac.env.empty());

  EXPECT_EQ(find_editor_cli("/usr/bin/code", TargetPlatform::Linux).program, std::filesystem::path("/usr/bin/code"));
  // When the detected program is `snap` itself, the editor has to be named through arguments,
  // giving `snap run code`.
  const EditorCli snap = find_editor_cli("/usr/bin/snap", TargetPlatform::Linux);
  // The outer parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(snap.args, (std::vector<std::string>{"run", "code"}));
}

}  // namespace
}  // namespace tollvane::desktop::handoff
