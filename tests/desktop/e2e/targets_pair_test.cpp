// desktop_configure with the real client as its sidecar: the credential and
// the relay's model catalogue it prints must read, also for a model the relay
// lists without endpoint types.
#include <gtest/gtest.h>

#include "desktop/src/auth/login.h"
#include "desktop/src/targets/desktop_config/commands.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/desktop/target_fakes.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop {
namespace {

using testsupport::FakeService;

// The two halves share one credential: the login stores what the fake service hands out, and
// desktop_configure then gets it back through the same app, whose program is the built sidecar.
TEST(TargetsPair, ContinueConfiguredFromTheRealCredential) {
  testsupport::ProcessHome home;
  testsupport::ScopedEnv env{"TOLLVANE_NO_UPDATE_CHECK", "1"};
  FakeService svc;
  testing::SidecarApp app;
  testing::ThreadRuntime runtime;
  AuthState state;
  app.program = TOLLVANE_SIDECAR;
  svc.setTokens({{{"id", 9}, {"status", 1}, {"name", "default"}, {"key", "sk-relay-9"}}});
  // This model has no supported_endpoint_types member, while the next one has; the catalogue must
  // still read with both in it.
  svc.setModels({base::ojson{{"id", "bare-model"}},
                 base::ojson{{"id", "gpt-5.2"}, {"owned_by", "openai"}, {"supported_endpoint_types", {"openai"}}}});
  ASSERT_TRUE(auth_login_start(app, state, runtime, svc.url()));
  // The login does its work through the runtime, so this must come before desktop_configure, which
  // needs the finished credential.
  runtime.drain();

  testing::TargetMachine m;
  m.env = {{"HOME", (m / "home").string()}};
  m.folder("home/.vscode/extensions/continue.continue-1.0.0");
  auto r = targets::desktop_configure(app, m.host(), targets::DesktopClient::Continue);
  ASSERT_TRUE(r) << codeOf(r);
  const std::string yaml = m.read("home/.continue/config.yaml");
  EXPECT_NE(yaml.find("  - name: \"gpt-5.2\"\n"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("    apiBase: \"" + svc.url() + "/v1\"\n"), std::string::npos) << yaml;
  // The trailing newline pins the whole value: a key with anything after sk-relay-9 would not
  // match.
  EXPECT_NE(m.read("home/.continue/.env").find("TOLLVANE_RELAY_KEY=sk-relay-9\n"), std::string::npos);
  EXPECT_TRUE(targets::desktop_client_configured(app, m.host(), targets::DesktopClient::Continue));
}

}  // namespace
}  // namespace tollvane::desktop
