#include "sdk/api/pin.h"

#include <gtest/gtest.h>

#include "sdk/api/client.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_certs.h"

namespace tollvane::api {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

TEST(PinHosts, OnlyTheMakersDomainAndItsSubdomainsAreOfficial) {
  struct Case {
    std::string host;
    bool official;
  };
  for (const Case& c : std::vector<Case>{
           {"tollvane.ai", true},
           {"api.tollvane.ai", true},
           {"api.cn.tollvane.ai", true},
           {"  API.Tollvane.AI  ", true},
           {"tollvane.ai.:443", true},
           {"api.tollvane.ai:8443", true},
           {"", false},
           {"   ", false},
           {"eviltollvane.ai", false},
           {"tollvane.ai.evil.test", false},
           {"api.openai.com", false},
           {"registry.npmjs.org", false},
       }) {
    EXPECT_EQ(isOfficialTollvaneHost(c.host), c.official) << c.host;
  }
}

TEST(PinReporter, TlsPinVariableSwitchesTheReportOffOnlyForOff) {
  for (auto [value, disabled] : std::vector<std::pair<std::optional<std::string>, bool>>{{" OFF ", true},
                                                                                         {"off", true},
                                                                                         {"Off\t", true},
                                                                                         {"0", false},
                                                                                         {"false", false},
                                                                                         {"", false},
                                                                                         {std::nullopt, false}}) {
    EXPECT_EQ(pinReportSwitchedOff(value), disabled) << value.value_or("<unset>");
    EXPECT_EQ(newPinReporter(pinReportSwitchedOff(value)).disabled(), disabled) << value.value_or("<unset>");
  }
}

TEST(PinReporter, LogOnceKeysOnHostAndPin) {
  std::vector<std::string> lines;
  pinReporter r([&](const std::string& l) { lines.push_back(l); }, {"x"}, false);
  r.logOnce("a", "p1", "one");
  r.logOnce("a", "p1", "again");
  r.logOnce("a", "p2", "two");
  r.logOnce("b", "p1", "three");
  EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\n", "three\n"}));
}

// The report against a real local TLS server: leaf, intermediate and root made
// by openssl; the official host names are mapped onto the server.
class PinOverTLS : public ::testing::Test {
 protected:
  // One set of certificates for the whole suite: openssl is slow to start.
  static void SetUpTestSuite() {
    tmp_ = new testsupport::TempDir();
    pki_ = testsupport::makeTestPKI(tmp_->path(), {"api.tollvane.ai", "app.tollvane.ai", "vendor.example.test"});
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(pki_.rootCert.empty());
    ASSERT_EQ(pki_.leafPin.size(), 44u);
    svc_ = std::make_unique<FakeService>(FakeService::Options{pki_.chainCert, pki_.leafKey, false});
    svc_->route("GET", "/ping", FakeReply::Text("pong"));
  }

  // A fresh HTTP client (so a fresh handshake) reporting to `r`.
  std::string get(pinReporter& r, const std::string& host) {
    base::http::ClientOptions o = pinReportingOptions(r);
    o.caFile = pki_.rootCert;
    const std::string port = std::to_string(svc_->port());
    for (std::string h : {"api.tollvane.ai", "app.tollvane.ai", "vendor.example.test"}) {
      o.connectTo.push_back(h + ":443:127.0.0.1:" + port);
    }
    o.noProxy = true;  // the mapping must not be bypassed by a proxy from the environment
    base::http::Client hc(o);
    auto res = hc.send(base::Context(), base::http::Request{"GET", "https://" + host + "/ping"}, 100);
    EXPECT_TRUE(res.ok()) << res.error().message();
    return res.ok() ? res->body : "";
  }

  static inline testsupport::TempDir* tmp_ = nullptr;
  static inline testsupport::TestPKI pki_;
  std::unique_ptr<FakeService> svc_;
};

TEST_F(PinOverTLS, SpkiPinMatchesOpenSSL) {
  // The chain's DER comes from the verification hook; openssl made the expected pins.
  std::string seenLeafPin;
  base::http::ClientOptions o;
  o.caFile = pki_.rootCert;
  o.connectTo = {"api.tollvane.ai:443:127.0.0.1:" + std::to_string(svc_->port())};
  o.noProxy = true;  // the mapping must not be bypassed by a proxy from the environment
  o.verify = [&](const base::http::VerifiedConnection& vc) {
    seenLeafPin = spkiPin(vc.chainDER.at(0));
    EXPECT_EQ(spkiPin(vc.chainDER.at(1)), pki_.intermediatePin);
    EXPECT_EQ(spkiPin(vc.chainDER.at(2)), pki_.rootPin);
    return base::Error();
  };
  base::http::Client hc(o);
  ASSERT_TRUE(hc.send(base::Context(), base::http::Request{"GET", "https://api.tollvane.ai/ping"}, 100).ok());
  EXPECT_EQ(seenLeafPin, pki_.leafPin);
  EXPECT_EQ(spkiPin("not a certificate"), "");
}

TEST_F(PinOverTLS, APinAnywhereInTheChainIsAccepted) {
  for (const std::string& pin : {pki_.intermediatePin, pki_.rootPin, pki_.leafPin}) {
    std::vector<std::string> lines;
    pinReporter r([&](const std::string& l) { lines.push_back(l); }, {"AAAA", pin}, false);
    EXPECT_EQ(get(r, "api.tollvane.ai"), "pong");
    EXPECT_TRUE(lines.empty()) << pin;
  }
}

TEST_F(PinOverTLS, MismatchIsReportedOncePerHostAndPinAndTheRequestProceeds) {
  std::vector<std::string> lines;
  pinReporter r([&](const std::string& l) { lines.push_back(l); }, {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},
                false);
  EXPECT_EQ(get(r, "api.tollvane.ai"), "pong");
  EXPECT_EQ(get(r, "api.tollvane.ai"), "pong");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "⚠ tollvane: TLS public-key pin MISMATCH for api.tollvane.ai (got sha256/" + pki_.leafPin +
                          "). This can mean a corporate/ISP TLS proxy, or an attack. Connection ALLOWED (pinning is "
                          "report-only). Set TOLLVANE_TLS_PIN=off to silence.\n");
  // A second official host behind the same proxy is reported too.
  EXPECT_EQ(get(r, "app.tollvane.ai"), "pong");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("for app.tollvane.ai "), std::string::npos);
  // Hosts outside the maker's domain are never inspected.
  EXPECT_EQ(get(r, "vendor.example.test"), "pong");
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(PinOverTLS, DisabledOrEmptyPinSetReportsNothing) {
  std::vector<std::string> lines;
  pinReporter off([&](const std::string& l) { lines.push_back(l); }, {"AAAA"}, true);
  pinReporter none([&](const std::string& l) { lines.push_back(l); }, {}, false);
  EXPECT_EQ(get(off, "api.tollvane.ai"), "pong");
  EXPECT_EQ(get(none, "api.tollvane.ai"), "pong");
  EXPECT_TRUE(lines.empty());
}

TEST_F(PinOverTLS, ReporterWarnsOnStandardErrorUnlessSwitchedOff) {
  // The test certificates carry none of these pins.
  const std::set<std::string> pins = {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="};
  for (auto [value, warns] :
       std::vector<std::pair<std::optional<std::string>, bool>>{{std::nullopt, true}, {" OFF ", false}}) {
    pinReporter r = newPinReporter(pins, pinReportSwitchedOff(value));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(get(r, "api.tollvane.ai"), "pong");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("TLS public-key pin MISMATCH for api.tollvane.ai") != std::string::npos, warns) << err;
  }
}

TEST_F(PinOverTLS, BuiltInPinsComeFromTheBuild) {
  // A build given no pins (the default) reports nothing, so the real service
  // is never reported against placeholder keys; a release build's pins are
  // each the 44-character Base64 of a SHA-256 digest.
  const std::set<std::string> builtIn = builtInPins();
  for (const std::string& pin : builtIn) EXPECT_EQ(pin.size(), 44u) << pin;
  pinReporter r = newPinReporter(false);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(get(r, "api.tollvane.ai"), "pong");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.empty(), builtIn.empty()) << err;
}

TEST(PinTransport, IsSharedAndBuiltOnce) {
  auto a = pinReportingTransport();
  auto b = pinReportingTransport();
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->options().timeout, std::chrono::milliseconds(30000));
  EXPECT_TRUE(static_cast<bool>(a->options().verify));
  EXPECT_EQ(Client::New("https://x", "", {}).httpClient().get(), a.get());
  // Switched off: one shared transport with the same limits and no hook.
  auto quiet = Client::New("https://x", "", {.reportPinMismatch = false}).httpClient();
  EXPECT_NE(quiet.get(), a.get());
  EXPECT_EQ(quiet.get(), serviceTransport({.reportPinMismatch = false}).get());
  EXPECT_EQ(quiet->options().timeout, std::chrono::milliseconds(30000));
  EXPECT_FALSE(static_cast<bool>(quiet->options().verify));
}

}  // namespace
}  // namespace tollvane::api
