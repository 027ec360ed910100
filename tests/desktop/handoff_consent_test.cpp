// The one-use import consents: one use, one client, 60 seconds, at most 16
// kept, and the command that issues them through the dispatcher.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <stdexcept>

#include "desktop/src/handoff/consent.h"
#include "tests/desktop/fakes.h"

namespace tollvane::desktop {
namespace {

using handoff::consume_import_consent;
using handoff::create_import_consent;
using handoff::Instant;
using targets::ProviderImportClient;
using namespace std::chrono_literals;

constexpr auto kChatbox = ProviderImportClient::Chatbox;
constexpr auto kCherry = ProviderImportClient::CherryStudio;

// A non-void helper cannot use ASSERT, so a failed creation is recorded with EXPECT and an empty
// token is returned for the caller to go on with.
std::string issue(ProviderImportConsentState& s, ProviderImportClient c, Instant now) {
  auto r = create_import_consent(s, c, now);
  EXPECT_TRUE(r) << (r ? "" : codeOf(r));
  return r ? r->token : "";
}
// Returns the empty string when the consent was accepted and the refusal's code otherwise, so one
// comparison covers both outcomes.
std::string use(ProviderImportConsentState& s, const std::string& token, ProviderImportClient c, Instant now) {
  auto r = consume_import_consent(s, token, c, now);
  return r ? "" : codeOf(r);
}
// Counts under the store's own lock and removes nothing, so consents that have expired but were
// not yet swept are included.
std::size_t stored(ProviderImportConsentState& s) { return (*s.consents.lock())->size(); }

TEST(ImportConsent, TokenIsAVersionFourUuidInLowerCaseHex) {
  ProviderImportConsentState s;
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    // Steps of 100 seconds outlast the 60-second life, so each creation finds its predecessor
    // expired and the limit of 16 never comes into play over the 64 rounds.
    auto r = create_import_consent(s, kChatbox, Instant{} + std::chrono::seconds(i * 100));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->expires_in_seconds, 60);
    const std::string& t = r->token;
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    // Without hyphens the version digit of a UUID sits at index 12 and the variant digit at index
    // 16, where the two top bits 10 leave only 8, 9, a or b.
    EXPECT_EQ(t[12], '4') << t;
    EXPECT_NE(std::string("89ab").find(t[16]), std::string::npos) << t;
    seen.insert(t);
    EXPECT_EQ(r->toJSON().dump(), R"({"token":")" + t + R"(","expires_in_seconds":60})");
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(ImportConsent, OneUseOneClientAndTheDeadline) {
  ProviderImportConsentState s;
  const Instant t0 = Instant{} + 1000s;
  const auto once = issue(s, kChatbox, t0);
  EXPECT_EQ(use(s, once, kChatbox, t0 + 1s), "");
  EXPECT_EQ(use(s, once, kChatbox, t0 + 2s), "consent_required");

  // Presented for the other client: refused and gone.
  const auto wrong = issue(s, kChatbox, t0);
  EXPECT_EQ(use(s, wrong, kCherry, t0), "consent_required");
  EXPECT_EQ(use(s, wrong, kChatbox, t0), "consent_required");

  // Exactly at the deadline it has expired; a nanosecond before it is good.
  const auto late = issue(s, kCherry, t0);
  EXPECT_EQ(use(s, late, kCherry, t0 + 60s), "consent_expired");
  // The clock is back at t0, well inside the lifetime, so only the removal can explain this
  // refusal.
  EXPECT_EQ(use(s, late, kCherry, t0), "consent_required");  // gone after the expired attempt
  const auto edge = issue(s, kCherry, t0);
  EXPECT_EQ(use(s, edge, kCherry, t0 + 60s - 1ns), "");
}

TEST(ImportConsent, NoNormalisationOfThePresentedText) {
  ProviderImportConsentState s;
  const Instant t0 = Instant{} + 5s;
  std::string token;
  // A token holding a letter, so that its upper-case copy differs.
  do token = issue(s, kChatbox, t0);
  while (token.find_first_of("abcdef") == std::string::npos);
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Folding the case or trimming blanks before the lookup would let the first or the last of these
  // through. The use after the loop shows that failed guesses leave the real consent in place.
  for (const std::string& presented : {upper, std::string(), " " + token + " "})
    EXPECT_EQ(use(s, presented, kChatbox, t0), "consent_required") << presented;
  EXPECT_EQ(use(s, token, kChatbox, t0), "");
}

TEST(ImportConsent, SeventeenthEvictsTheEarliestAndExpiredOnesAreSwept) {
  ProviderImportConsentState s;
  const Instant t0 = Instant{} + 100s;
  std::vector<std::string> tokens;
  // Issue times one millisecond apart make tokens[0] the earliest beyond doubt, and the whole
  // series lies within the lifetime, so the seventeenth can only make room by eviction.
  for (int i = 0; i < 17; ++i) tokens.push_back(issue(s, kChatbox, t0 + std::chrono::milliseconds(i)));
  EXPECT_EQ(stored(s), 16u);
  EXPECT_EQ(use(s, tokens[0], kChatbox, t0 + 1s), "consent_required");
  for (int i = 1; i < 17; ++i) EXPECT_EQ(use(s, tokens[i], kChatbox, t0 + 1s), "") << i;

  // A creation after all earlier ones expired leaves only itself.
  for (int i = 0; i < 5; ++i) issue(s, kCherry, t0);
  // The five issued at t0 ended at t0 + 60s, one second before this creation.
  const auto fresh = issue(s, kCherry, t0 + 61s);
  EXPECT_EQ(stored(s), 1u);
  EXPECT_EQ(use(s, fresh, kCherry, t0 + 62s), "");

  // Consuming never sweeps others.
  const auto a = issue(s, kCherry, t0 + 200s);
  const auto b = issue(s, kCherry, t0 + 200s);
  // Both consents ended at t0 + 260s. Using the first removes that one alone, so the count stays
  // at 1 and the second still answers consent_expired rather than consent_required.
  EXPECT_EQ(use(s, a, kCherry, t0 + 300s), "consent_expired");
  EXPECT_EQ(stored(s), 1u);
  EXPECT_EQ(use(s, b, kCherry, t0 + 300s), "consent_expired");
}

TEST(ImportConsent, PoisonedStoreIsInternalAndChangesNothing) {
  ProviderImportConsentState s;
  const Instant t0 = Instant{} + 1s;
  const auto kept = issue(s, kChatbox, t0);
  // The exception leaves the block while the lock is held, and that is what poisons the store; the
  // handler only keeps the test running.
  try {
    auto l = s.consents.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(codeOf(create_import_consent(s, kChatbox, t0)), "internal");
  // On a healthy store this use would succeed: right client, unused token, no time passed.
  EXPECT_EQ(use(s, kept, kChatbox, t0), "internal");
}

// The dispatcher keeps pointers to the three members declared above it, so they must be built
// before it and outlive it.
struct ConsentCommand : ::testing::Test {
  testing::FakeApp app;
  ManagedStates states;
  testing::InlineRuntime runtime;
  Dispatcher dispatcher{Services{&app, &states, &runtime}};

  Answer call(const std::string& name, ojson args) {
    Answer got;
    // The answer callback writes to a local by reference. That works because InlineRuntime runs a
    // spawned task on this thread, so the answer is there before the function returns.
    dispatcher.invoke_handler(Call{name, std::move(args), "main", [&](Answer a) { got = std::move(a); }, {}});
    return got;
  }
};

TEST_F(ConsentCommand, IssuesATokenForTheClientAndRefusesOtherValues) {
  auto ok = call("provider_import_consent_create", {{"client", "chatbox"}});
  ASSERT_TRUE(ok.ok) << ok.value.dump();
  EXPECT_EQ(ok.value["expires_in_seconds"], 60);
  EXPECT_EQ(ok.value["token"].get<std::string>().size(), 32u);
  EXPECT_EQ(stored(states.providerImportConsents), 1u);

  // Wrong letter case, wrong type and null are refused alike, with a text naming both the argument
  // and the command.
  for (const ojson& bad : {ojson("Chatbox"), ojson(3), ojson(nullptr)}) {
    auto r = call("provider_import_consent_create", {{"client", bad}});
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(r.value.is_string()) << r.value.dump();  // the invalid-argument text, not a code
    EXPECT_NE(r.value.get<std::string>().find("client"), std::string::npos) << r.value.dump();
    EXPECT_NE(r.value.get<std::string>().find("provider_import_consent_create"), std::string::npos);
  }
  auto missing = call("provider_import_consent_create", ojson::object());
  EXPECT_TRUE(missing.value.is_string());
  // Still the one consent from the valid call: no refused request stored anything.
  EXPECT_EQ(stored(states.providerImportConsents), 1u);
}

}  // namespace
}  // namespace tollvane::desktop
