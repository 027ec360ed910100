/*
 * Exercises how a relay API key is chosen, cached and saved, using a fake HTTP service and a
 * temporary home folder. A test usually loads tokens or canned routes into the service, calls a
 * function with the credentials record and the store, then checks the returned key or error, the
 * record in memory, the saved file and the recorded requests. Those functions can write their
 * result back into the record, so loops over several cases hand out a new copy per case. The later
 * tests go one layer down, to the client calls that list tokens, fetch keys, change a status and
 * read the groups.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "base/fs.h"
#include "sdk/api/relay_key.h"
#include "sdk/api/tokens.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::api {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;
using testsupport::ojson;

// Name and key are derived from the id, so an expected value tells which token was picked:
// token(5, "gpt") is named "t5" and yields "sk-5". Status 1 is the value the enabled-only listing
// asks for.
ojson token(std::int64_t id, std::string group, bool system = false, int status = 1) {
  return {{"id", id},       {"name", "t" + std::to_string(id)}, {"status", status},
          {"group", group}, {"system_managed", system},         {"key", "sk-" + std::to_string(id)}};
}

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The test framework builds a new fixture for each test, so tokens, routes, recorded requests and
// saved files do not carry over between tests. Within one test they do, which matters where
// several scenarios follow each other.
class RelayKeyTest : public ::testing::Test {
 protected:
  testsupport::TempHome home;
  FakeService svc;
  // Must stay declared after svc: members are initialised in declaration order, and this
  // initialiser already asks the service for its URL. RelayKey is left unset, so by default a test
  // starts without a cached key.
  config::Credentials creds = [this] {
    config::Credentials c;
    c.APIBase = svc.url();
    c.AccessToken = "session-token";
    c.UserID = 42;
    return c;
  }();

  // A folder where credentials.json should be: every save fails, and the
  // failure leaves no partial file behind.
  void breakSaving() {
    // The file has to go first, because create_directories fails when a regular file has that
    // name. The inner "x" keeps the folder non-empty, so it can't be replaced by a file or removed
    // with a plain remove. For the same reason a second call in one test would throw here.
    std::filesystem::remove(home.configDir() / "credentials.json");
    std::filesystem::create_directories(home.configDir() / "credentials.json" / "x");
  }
  std::size_t serviceRequests() const { return svc.requests().size(); }
};

TEST_F(RelayKeyTest, CheckedCachedKeyNeedsNoRequest) {
  creds.RelayKey = "sk-cached";
  // This flag makes the difference to the next two tests: with it the cached key is final, without
  // it the key is looked up again.
  creds.RelayKeySystemChecked = true;
  RelayKeyResult r = ResolveRelayKey({}, home.store(), &creds, "", {});
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.key, "sk-cached");
  EXPECT_EQ(serviceRequests(), 0u);
}

TEST_F(RelayKeyTest, UncheckedCachedKeySurvivesAnUnreachableService) {
  // A port where no service is expected to answer, so the lookup fails. A cached key that could
  // not be checked is still better than none, hence the old key and no error.
  creds.APIBase = "http://127.0.0.1:1";
  creds.RelayKey = "sk-old";
  RelayKeyResult r = ResolveRelayKey({}, home.store(), &creds, "", {});
  EXPECT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.key, "sk-old");
}

TEST_F(RelayKeyTest, UncheckedCachedKeyIsResolvedAgainAndSaved) {
  creds.RelayKey = "sk-old";
  // The account offers a different key from the cached one, so getting "sk-5" back proves that a
  // lookup took place and replaced "sk-old".
  svc.setTokens({token(5, "gpt")});
  RelayKeyResult r = ResolveRelayKey({}, home.store(), &creds, "", {});
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.key, "sk-5");
  auto saved = home.store().Load();
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->RelayKey, "sk-5");
  EXPECT_EQ(saved->RelayKeyTokenID, 5);
  EXPECT_TRUE(saved->RelayKeySystemChecked);
  // Compares the whole record, not just the key fields: the caller's copy and the saved one must
  // not drift apart.
  EXPECT_EQ(*saved, creds);
}

// Order of preference when no group is requested: an own "auto" token unless its group is known to
// be unusable, then the first own token of another group, then a system-managed one.
TEST_F(RelayKeyTest, DefaultKeySelection) {
  struct Case {
    std::string name;
    std::vector<ojson> tokens;
    std::optional<bool> autoUsable;  // nullopt: the groups request fails
    std::string want;
  };
  // The system token comes first on purpose. With "auto" not usable, token 1 is passed over as
  // system-managed, token 2 for its group, and token 3 gives "sk-3"; taking the first entry would
  // give "sk-1".
  const std::vector<ojson> all = {token(1, "system", true), token(2, "auto"), token(3, "gpt")};
  const Case cases[] = {
      {"auto usable: auto wins", all, true, "sk-2"},
      {"auto not usable: other group wins", all, false, "sk-3"},
      {"groups unknown: auto wins", all, std::nullopt, "sk-2"},
      {"auto not usable, no other group: system", {token(1, "x", true), token(2, "auto")}, false, "sk-1"},
      {"auto usable beats system", {token(1, "x", true), token(2, "auto")}, true, "sk-2"},
      {"only system", {token(1, "x", true)}, true, "sk-1"},
      {"only another group", {token(3, "gpt"), token(4, "claude")}, false, "sk-3"},
  };
  for (const Case& c : cases) {
    svc.setTokens(c.tokens);
    // Tests whether the optional holds a value, not the value itself: false still takes this
    // branch and reports the group as unusable. Only nullopt reaches the 502 reply.
    if (c.autoUsable) {
      svc.route(
          "GET", "/api/user/self/groups",
          FakeReply::Envelope({{"auto", {{"id", "auto"}, {"name", "auto"}, {"ratio", 1}, {"usable", *c.autoUsable}}}}));
    } else {
      svc.route("GET", "/api/user/self/groups", FakeReply::Text("down", 502));
    }
    // A resolved key is written into the record together with the checked flag. Reusing one record
    // would let the first case's key answer all later ones without a lookup.
    config::Credentials fresh = creds;
    RelayKeyResult r = ResolveRelayKey({}, home.store(), &fresh, "", {});
    ASSERT_FALSE(r.err) << c.name << ": " << r.err.message();
    EXPECT_EQ(r.key, c.want) << c.name;
  }
}

TEST_F(RelayKeyTest, DisabledTokensAreNeverSelected) {
  // A list that ignores the status filter.
  svc.route("GET", "/api/token/",
            FakeReply::Envelope({{"total", 1}, {"items", ojson::array({token(9, "gpt", false, 2)})}}));
  // The enabled-only listing asks for status 1, yet the reply holds a token with status 2. The
  // status therefore has to be checked again on the client, before the token's key is fetched, as
  // the zero count below shows.
  RelayKeyResult r = ResolveRelayKey({}, home.store(), &creds, "", {});
  EXPECT_TRUE(base::is(r.err, ErrNoEnabledRelayKey));
  EXPECT_EQ(r.err.message(), "no enabled relay API key on the account");
  EXPECT_EQ(svc.count("POST", "/api/token/9/key"), 0u);
}

TEST_F(RelayKeyTest, RequestedGroups) {
  // "auto" without a token: exactly one "Auto" token is created, its key returned uncached.
  svc.setTokens({token(3, "gpt")});
  RelayKeyResult r = ResolveRelayKey({}, home.store(), &creds, "auto", {});
  ASSERT_FALSE(r.err) << r.err.message();
  auto created = svc.requests("POST", "/api/token/");
  ASSERT_EQ(created.size(), 1u);
  // Compared as text, so the order of the fields counts as well as their values.
  EXPECT_EQ(created[0].body,
            R"({"name":"Auto","expired_time":-1,"remain_quota":0,"unlimited_quota":true,"model_limits_enabled":false,)"
            R"("model_limits":"","group":"auto","cross_group_retry":true})");
  // rfind with position 0 can match only at the start, which makes this a prefix test. The rest of
  // the key is up to the fake service.
  EXPECT_EQ(r.key.rfind("sk-created-", 0), 0u);
  // A key for a requested group is meant for that call alone. Storing it would change which key
  // later calls without a group receive.
  EXPECT_EQ(creds.RelayKey, "");
  EXPECT_FALSE(base::exists(home.configDir() / "credentials.json"));

  // Another group without a token creates nothing.
  svc.clearRequests();
  r = ResolveRelayKey({}, home.store(), &creds, "claude", {});
  EXPECT_TRUE(base::is(r.err, ErrNoEnabledRelayKeyInGroup));
  EXPECT_EQ(svc.count("POST", "/api/token/"), 0u);

  // A requested group takes its first own token over the system one.
  svc.setTokens({token(1, "gpt", true), token(3, "gpt"), token(4, "gpt")});
  // Token 1 is listed first but is system-managed; of the two own tokens, 3 comes before 4, so
  // list order decides between equals.
  r = ResolveRelayKey({}, home.store(), &creds, "gpt", {});
  EXPECT_EQ(r.key, "sk-3");
}

TEST_F(RelayKeyTest, FailedCreationFallsBackToSystemTokenOfTheGroup) {
  // A system-managed "auto" token does not count as the user's own, so creation is still tried
  // first. It becomes the answer only once the service has refused.
  svc.setTokens({token(1, "auto", true)});
  svc.route("POST", "/api/token/", FakeReply::EnvelopeError("quota"));
  RelayKeyResult r = ResolveRelayKey({}, home.store(), &creds, "auto", {});
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.key, "sk-1");
  // With no token left to fall back on, the creation error itself is returned, prefixed with the
  // step that failed.
  svc.setTokens({});
  r = ResolveRelayKey({}, home.store(), &creds, "auto", {});
  EXPECT_EQ(r.err.message(), "create auto relay API key: quota");
}

TEST_F(RelayKeyTest, ErrorTexts) {
  svc.setTokens({token(3, "gpt")});
  // The prefix also covers the path for fetching the key of token 3, so listing works and the next
  // step fails. The message quotes the token's name, "t3", not its id.
  svc.routePrefix("POST", "/api/token/",
                  [](const testsupport::RecordedRequest&) { return FakeReply::EnvelopeError("key hidden"); });
  EXPECT_EQ(ResolveRelayKey({}, home.store(), &creds, "", {}).err.message(), "fetch relay API key \"t3\": key hidden");
  // Routes add up within a test, so the key route above still fails too. Listing comes earlier,
  // and its error is the one reported.
  svc.route("GET", "/api/token/", FakeReply::EnvelopeError("listing off"));
  EXPECT_EQ(ResolveRelayKey({}, home.store(), &creds, "", {}).err.message(), "look up relay API key: listing off");
  EXPECT_EQ(ResolveRelayKey({}, home.store(), nullptr, "", {}).err.message(), "not signed in");
  EXPECT_FALSE(base::exists(home.configDir() / "credentials.json"));
}

TEST_F(RelayKeyTest, FailedSaveKeepsTheKey) {
  svc.setTokens({token(3, "gpt")});
  breakSaving();
  // Key and error come back together here. A caller that drops the key on any error would lose a
  // working one, so it has to ask asCacheSave first.
  RelayKeyResult r = ResolveRelayKey({}, home.store(), &creds, "", {});
  EXPECT_EQ(r.key, "sk-3");
  const ErrCacheSave* cs = asCacheSave(r.err);
  ASSERT_NE(cs, nullptr) << r.err.message();
  EXPECT_EQ(r.err.message(), "cache relay key: " + cs->Err.message());
  EXPECT_FALSE(cs->Err.message().empty());
  // Nothing but the folder is left: no partial file, no temporaries.
  std::size_t entries = 0;
  // The iterator does not descend, so the "x" inside the credentials.json folder is not counted
  // and the expected total is one.
  for (const auto& e : std::filesystem::directory_iterator(home.configDir())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

// The message is built from the outside in: the fixed prefix, the text given to wrap, then the
// sentinel. The Err member holds the same text without the prefix.
TEST(CacheSaveError, KeepsTheSaveErrorReachable) {
  static const base::Sentinel ErrDiskFull{"disk full"};
  base::Error err = makeCacheSaveError(base::wrap(ErrDiskFull, "write credentials.json"));
  EXPECT_EQ(err.message(), "cache relay key: write credentials.json: disk full");
  ASSERT_NE(asCacheSave(err), nullptr);
  EXPECT_EQ(asCacheSave(err)->Err.message(), "write credentials.json: disk full");
  // Sentinels inside the save error are seen through the wrapper, also when
  // it is wrapped again.
  EXPECT_TRUE(base::is(err, ErrDiskFull));
  EXPECT_TRUE(base::is(base::wrap(err, "use"), ErrDiskFull));
  EXPECT_NE(asCacheSave(base::wrap(err, "use")), nullptr);
}

TEST_F(RelayKeyTest, OAuthSessionRefreshesWithinADay) {
  // In an OAuth session the access token is the relay key as well, so both fields start equal.
  // RelayKeySystemChecked is not set here, so the lack of requests in the first case comes from
  // the expiry alone.
  auto oauth = [this](std::int64_t expiresIn) {
    config::Credentials c = creds;
    c.AccessToken = c.RelayKey = "sk-oauth-access-1";
    c.RefreshToken = "refresh-1";
    c.OAuthClientID = "tollvane-cli";
    c.RelayKeyExpiresAt = unixNow() + expiresIn;
    return c;
  };
  // 25 hours away: answered from the record.
  config::Credentials far = oauth(25 * 3600);
  RelayKeyResult r = ResolveRelayKey({}, home.store(), &far, "", {});
  EXPECT_EQ(r.key, "sk-oauth-access-1");
  EXPECT_EQ(serviceRequests(), 0u);

  // 23 hours away: refreshed and saved first.
  config::Credentials near = oauth(23 * 3600);
  r = ResolveRelayKey({}, home.store(), &near, "", {});
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.key, "sk-oauth-access-2");
  // Access token and relay key have to move together. If just one were replaced, the record would
  // hold two different generations of the same credential.
  EXPECT_EQ(near.AccessToken, "sk-oauth-access-2");
  EXPECT_EQ(near.RefreshToken, "refresh-1");  // not rotated
  EXPECT_GT(near.RelayKeyExpiresAt, unixNow() + 3000);
  auto saved = home.store().Load();
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(*saved, near);
  auto refresh = svc.requests("POST", "/api/oauth2/token");
  ASSERT_EQ(refresh.size(), 1u);
  // The refresh request stands on the refresh token and must not send the session token along.
  EXPECT_EQ(refresh[0].header("Authorization"), "");

  // Already expired and the refresh is refused: the stored key, no error.
  config::Credentials expired = oauth(-60);
  expired.RefreshToken = "revoked";
  r = ResolveRelayKey({}, home.store(), &expired, "", {});
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.key, "sk-oauth-access-1");

  // Refreshed but not saved: the new key with ErrCacheSave.
  breakSaving();
  config::Credentials unsaved = oauth(60);
  r = ResolveRelayKey({}, home.store(), &unsaved, "", {});
  EXPECT_EQ(r.key, "sk-oauth-access-2");
  EXPECT_NE(asCacheSave(r.err), nullptr);
}

TEST_F(RelayKeyTest, InvalidateAndSelect) {
  creds.RelayKey = "sk-3";
  creds.RelayKeyTokenID = 3;
  creds.RelayKeySystemChecked = true;
  // Drops the key and its token id, in memory and on disk, but keeps the checked flag.
  ASSERT_FALSE(InvalidateCachedRelayKey(home.store(), &creds));
  EXPECT_EQ(creds.RelayKey, "");
  EXPECT_EQ(creds.RelayKeyTokenID, 0);
  EXPECT_TRUE(creds.RelayKeySystemChecked);
  EXPECT_EQ(home.store().Load()->RelayKey, "");

  // An OAuth record keeps its key: that key is the session's access token, not a cached choice
  // among the account's tokens.
  config::Credentials oauth = creds;
  oauth.RelayKey = "sk-oauth";
  oauth.RefreshToken = "r";
  oauth.OAuthClientID = "tollvane-cli";
  ASSERT_FALSE(InvalidateCachedRelayKey(home.store(), &oauth));
  EXPECT_EQ(oauth.RelayKey, "sk-oauth");

  svc.setTokens({token(7, "gpt")});
  EXPECT_EQ(SelectRelayKey({}, home.store(), &oauth, 0, {}).message(), "invalid relay API key id");
  // Choosing a token by id ends the OAuth state of the record. If the refresh token, client id or
  // expiry stayed behind, later calls would treat the chosen key as a session key and refresh it
  // away.
  ASSERT_FALSE(SelectRelayKey({}, home.store(), &oauth, 7, {}));
  EXPECT_EQ(oauth.RelayKey, "sk-7");
  EXPECT_EQ(oauth.RelayKeyTokenID, 7);
  EXPECT_EQ(oauth.RefreshToken, "");
  EXPECT_EQ(oauth.OAuthClientID, "");
  EXPECT_EQ(oauth.RelayKeyExpiresAt, 0);
}

TEST_F(RelayKeyTest, SelectAutoCreatesOnlyWhenMissing) {
  svc.setTokens({token(1, "auto", true), token(2, "auto")});
  // Unlike ResolveRelayKey with the group "auto", this stores the key in the record, whether the
  // token was found or created.
  SelectAutoOutcome o = SelectAutoRelayKey({}, home.store(), &creds, {});
  ASSERT_FALSE(o.err) << o.err.message();
  EXPECT_FALSE(o.created);
  EXPECT_EQ(creds.RelayKey, "sk-2");

  svc.setTokens({token(1, "auto", true)});
  // The record still holds "sk-2" from the first part, but the account's list decides: it now has
  // just a system-managed "auto" token, so a new one is created.
  o = SelectAutoRelayKey({}, home.store(), &creds, {});
  ASSERT_FALSE(o.err) << o.err.message();
  EXPECT_TRUE(o.created);
  EXPECT_EQ(creds.RelayKey.rfind("sk-created-", 0), 0u);
}

// (An OAuth session's refresh is a form post to the token endpoint, which
// never carries a language.)
TEST_F(RelayKeyTest, EveryRequestCarriesTheLanguageOfTheOptions) {
  const ClientOptions french{.language = "fr"};
  struct Case {
    std::string name;
    std::function<base::Error(config::Credentials&)> run;
  } cases[] = {
      {"resolve", [&](config::Credentials& c) { return ResolveRelayKey({}, home.store(), &c, "", french).err; }},
      {"resolve group",
       [&](config::Credentials& c) { return ResolveRelayKey({}, home.store(), &c, "gpt", french).err; }},
      {"select", [&](config::Credentials& c) { return SelectRelayKey({}, home.store(), &c, 7, french); }},
      {"select auto", [&](config::Credentials& c) { return SelectAutoRelayKey({}, home.store(), &c, french).err; }},
  };
  for (const auto& tc : cases) {
    svc.setTokens({token(7, "gpt")});
    svc.clearRequests();
    // A copy per case, since a key stored by one case could let the next finish without sending
    // anything.
    config::Credentials c = creds;
    ASSERT_FALSE(tc.run(c)) << tc.name;
    const auto sent = svc.requests();
    // Needed because the loop below would pass without checking anything if no request had been
    // sent.
    ASSERT_FALSE(sent.empty()) << tc.name;
    for (const auto& r : sent) EXPECT_EQ(r.header("Accept-Language"), "fr") << tc.name << " " << r.target;
  }
}

// One hundred tokens fill a page of 100 exactly, the borderline case: the first page alone cannot
// show whether another follows.
TEST_F(RelayKeyTest, TokenPagingStopsByTotalOrShortPage) {
  std::vector<ojson> hundred;
  for (int i = 1; i <= 100; ++i) hundred.push_back(token(i, "gpt"));
  Client c = Client::ForCredentials(home.store(), creds, {});

  svc.setTokens(hundred);
  svc.setTokenTotal(-1);  // total 0: only a short page ends it
  auto list = ListEnabledTokens(c, {});
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 100u);
  EXPECT_EQ(svc.count("GET", "/api/token/"), 2u);
  EXPECT_EQ(svc.lastRequest()->target, "/api/token/?p=2&page_size=100&status=1");

  svc.clearRequests();
  // The total now equals what the first page brought, so the second request is saved.
  svc.setTokenTotal(100);
  ASSERT_TRUE(ListTokens(c, {}).ok());
  EXPECT_EQ(svc.count("GET", "/api/token/"), 1u);
  EXPECT_EQ(svc.lastRequest()->target, "/api/token/?p=1&page_size=100");

  // A service that ignores the page number ends the listing instead of looping.
  ojson page = ojson::array();
  for (const auto& t : hundred) page.push_back(t);
  // This route returns the same hundred tokens for any page. The second page adds no new id, so
  // listing stops there and the duplicates are left out: 100 tokens, not 200.
  svc.route("GET", "/api/token/", FakeReply::Envelope({{"total", 0}, {"items", page}}));
  svc.clearRequests();
  list = ListTokens(c, {});
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 100u);
  EXPECT_EQ(svc.count("GET", "/api/token/"), 2u);
}

TEST_F(RelayKeyTest, TokenPagingGivesUpAfterItsPageLimit) {
  // Every page is full and new, and no total is given: only the limit ends it.
  svc.route("GET", "/api/token/", [](const testsupport::RecordedRequest& r) {
    // The ids follow from the page number, 100 to 199 for page 1 and 200 to 299 for page 2, so no
    // page repeats an earlier one and the check for repeated pages never ends the listing.
    const std::int64_t p = std::stoll(r.queryValue("p"));
    ojson items = ojson::array();
    for (std::int64_t i = 0; i < 100; ++i) items.push_back(token(p * 100 + i, "gpt"));
    return FakeReply::Envelope({{"total", 0}, {"items", items}});
  });
  auto list = ListTokens(Client::ForCredentials(home.store(), creds, {}), {});
  // Reaching the limit is an error, not a shortened list, so a caller can't mistake a partial
  // result for the whole. The request for page 1001 is not sent.
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().message(), "list tokens: more than 1000 pages");
  EXPECT_EQ(svc.count("GET", "/api/token/"), 1000u);
}

TEST_F(RelayKeyTest, TokenEndpoints) {
  Client c = Client::ForCredentials(home.store(), creds, {});
  // An empty list of ids is refused before anything is sent, as the request count confirms.
  auto del = DeleteTokens(c, {}, {});
  ASSERT_FALSE(del.ok());
  EXPECT_EQ(del.error().message(), "delete tokens: ids is empty");
  EXPECT_EQ(serviceRequests(), 0u);

  // A successful reply with an empty key still counts as a failure. If the service sent a message
  // with it, as for token 6, that message becomes the error text.
  svc.route("POST", "/api/token/5/key", FakeReply::Envelope({{"key", ""}}));
  svc.route("POST", "/api/token/6/key", [](const testsupport::RecordedRequest&) {
    return FakeReply::JSON({{"success", true}, {"message", "key withheld"}, {"data", {{"key", ""}}}});
  });
  EXPECT_FALSE(TokenKey(c, {}, 5).ok());
  EXPECT_EQ(TokenKey(c, {}, 6).error().message(), "key withheld");

  svc.route("PUT", "/api/token/", FakeReply::Envelope({{"id", 4}, {"status", 2}, {"allow_ips", nullptr}}));
  auto t = SetTokenStatus(c, {}, 4, 2);
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(t->Status, 2);
  EXPECT_FALSE(t->AllowIPs.has_value());
  EXPECT_EQ(svc.lastRequest()->target, "/api/token/?status_only=1");
  // Id and status are the only fields that carry values; the rest are written out at zero or
  // empty, and status_only=1 in the target marks the call as a status change.
  EXPECT_EQ(svc.lastRequest()->body,
            R"({"id":4,"name":"","status":2,"expired_time":0,"remain_quota":0,"unlimited_quota":false,)"
            R"("model_limits_enabled":false,"model_limits":"","group":"","cross_group_retry":false,)"
            R"("auto_group_exclusions":"","scopes":"","supplier_strategy":"","supplier_seller_ids":"",)"
            R"("budget_enabled":false,"daily_budget":0,"monthly_budget":0,"budget_alert_threshold":0})");

  svc.route("GET", "/api/user/groups",
            FakeReply::Envelope({{"gpt", {{"id", "gpt"}, {"name", "GPT"}, {"ratio", "1.5"}, {"usable", true}}},
                                 {"blank", {{"id", "blank"}, {"name", "  "}, {"ratio", 1}}},
                                 {"nbsp", {{"id", "nbsp"}, {"name", "\u00a0\t"}}}}));
  auto groups = UserGroups(c, {});
  // Three groups go in and one comes out: a name made up of spaces, tabs or no-break spaces counts
  // as blank and drops its group. Ratio keeps its JSON form, so the string "1.5" is not turned
  // into a number.
  ASSERT_TRUE(groups.ok()) << groups.error().message();
  ASSERT_EQ(groups->size(), 1u);
  EXPECT_EQ(groups->at("gpt").Ratio, ojson("1.5"));
  // The map key and the id inside must agree. A mismatch rejects the whole reply, unlike a blank
  // name, which just drops one group.
  svc.route("GET", "/api/user/groups", FakeReply::Envelope({{"gpt", {{"id", "other"}, {"name", "GPT"}}}}));
  EXPECT_EQ(UserGroups(c, {}).error().message(), "invalid route group response");
  svc.route("GET", "/api/user/groups", FakeReply::Envelope(ojson::array({"gpt"})));
  EXPECT_EQ(UserGroups(c, {}).error().message(),
            "decode response: json: cannot unmarshal array into value of type map[string]GroupInfo");
}

}  // namespace
}  // namespace tollvane::api
