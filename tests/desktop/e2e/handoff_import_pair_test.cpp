// provider_import_open with the real client as its sidecar: the credential
// and model catalogue it prints must read for both clients, also when the
// relay lists a model without endpoint types.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/url.h"
#include "desktop/src/auth/login.h"
#include "desktop/src/handoff/consent.h"
#include "desktop/src/handoff/provider_import.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/desktop/target_fakes.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop {
namespace {

using targets::ProviderImportClient;
using testsupport::FakeService;

TEST(HandoffImportPair, BothClientsImportFromTheRealCredential) {
  testsupport::ProcessHome home;
  testsupport::ScopedEnv env{"TOLLVANE_NO_UPDATE_CHECK", "1"};
  FakeService svc;
  testing::SidecarApp app;
  testing::ThreadRuntime runtime;
  AuthState state;
  app.program = TOLLVANE_SIDECAR;
  svc.setTokens({{{"id", 9}, {"status", 1}, {"name", "default"}, {"key", "sk-relay-9"}}});
  // The first model has no supported_endpoint_types, the second lists "openai". The bare entry
  // must not make either import fail.
  svc.setModels({base::ojson{{"id", "bare-model"}},
                 base::ojson{{"id", "gpt-5.2"}, {"owned_by", "openai"}, {"supported_endpoint_types", {"openai"}}}});
  ASSERT_TRUE(auth_login_start(app, state, runtime, svc.url()));
  // The sign-in was started on this runtime, so it is drained before any import asks the sidecar
  // for the credential.
  runtime.drain();

  testing::TargetMachine m;
  m.platform = targets::TargetPlatform::Windows;
  m.env = {{"LOCALAPPDATA", (m / "local").string()}};
  m.file("local/Programs/Chatbox/Chatbox.exe");
  m.file("local/Programs/Cherry Studio/Cherry Studio.exe");
  ProviderImportConsentState consents;
  // Each call creates a consent for the client and passes its token straight to the open. An empty
  // string means success; otherwise the error code comes back, so a failed assertion shows it.
  auto importInto = [&](ProviderImportClient client) {
    auto token = handoff::provider_import_consent_create(consents, client);
    auto r = handoff::provider_import_open(app, consents, m.host(), client, token->token);
    return r ? std::string() : codeOf(r);
  };

  ASSERT_EQ(importInto(ProviderImportClient::Chatbox), "");
  ASSERT_EQ(m.opened->size(), 1u);
  // This reference points into the vector that the second import appends to, so it is used only
  // before that import.
  const std::string& chatbox = m.opened->at(0);
  // The 7 skips "config=", and the value runs to the end of the address. Percent escapes are
  // undone first because standard Base64 can contain +, / and =.
  auto config = base::base64Decode(*base::queryUnescape(chatbox.substr(chatbox.find("config=") + 7)));
  ASSERT_TRUE(config.ok());
  auto doc = base::ojson::parse(*config);
  EXPECT_EQ(doc["settings"]["apiHost"], svc.url() + "/v1");
  EXPECT_EQ(doc["settings"]["apiKey"], "sk-relay-9");
  // Only gpt-5.2 is expected; bare-model is left out.
  EXPECT_EQ(doc["settings"]["models"].dump(), R"([{"modelId":"gpt-5.2","type":"chat"}])");

  ASSERT_EQ(importInto(ProviderImportClient::CherryStudio), "");
  ASSERT_EQ(m.opened->size(), 2u);
  const std::string& cherry = m.opened->at(1);
  // The URL-safe alphabet is decoded directly, without unescaping.
  auto data = base::base64Decode(cherry.substr(cherry.find("data=") + 5), base::Base64::URL);
  ASSERT_TRUE(data.ok());
  // Comparing the whole text also fixes the key order and shows that no model list is sent.
  EXPECT_EQ(*data, R"({"id":"tollvane","baseUrl":")" + svc.url() +
                       R"(/v1","apiKey":"sk-relay-9","name":"Tollvane","type":"openai"})");
}

}  // namespace
}  // namespace tollvane::desktop
