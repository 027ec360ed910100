// The account readers, each as a table of documents and answers.
#include <gtest/gtest.h>

#include "desktop/src/account/avatar.h"
#include "desktop/src/account/balance.h"
#include "desktop/src/account/overview.h"
#include "desktop/src/account/referral.h"
#include "desktop/src/fx/exchange_rates.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop {
namespace {

struct Case {
  std::string doc;
  std::string out;  // the answer's JSON, or "" for invalid_protocol
};

// Runs one reader over its cases. The reader may be any callable that takes the document text and
// returns a result whose value converts to base::ojson.
template <class Reader>
void table(Reader read, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto r = read(c.doc);
    if (c.out.empty()) {
      EXPECT_FALSE(r) << c.doc.substr(0, 200);
      // EXPECT_FALSE does not stop the test, so this check keeps codeOf away from a result that
      // succeeded. ASSERT_TRUE below does leave the function, because *r needs a value.
      if (!r) {
        EXPECT_EQ(codeOf(r), "invalid_protocol");
      }
    } else {
      ASSERT_TRUE(r) << c.doc.substr(0, 200);
      // The comparison is of dumped text, so key order and number form count: a balance read from
      // 1e12 must print as 1000000000000.0.
      EXPECT_EQ(base::ojson(*r).dump(), c.out) << c.doc.substr(0, 200);
    }
  }
}

TEST(ReadAccountBalance, Table) {
  // An object left open on purpose: each case appends its further keys and the closing brace.
  const std::string in = R"({"version":1,"signed_in":true,"api_base":"https://api.example.com")";
  // The reader's value is itself optional. This wrapper turns an absent balance into JSON null, so
  // that the table can tell "no balance" from a refused document.
  auto read = [](const std::string& d) -> base::Result<base::ojson> {
    auto r = read_account_balance(d);
    if (!r) return r.error();
    return *r ? base::ojson(**r) : base::ojson(nullptr);
  };
  // A signed-out document may hold a null balance but no number, not even 0. Signed in, the
  // balance may be negative and reaches 1e12 inclusive, so 1000000000001 is refused. A number in
  // quotes, a username of 300 characters and an unknown key each refuse the whole document.
  table(read, {
                  {R"({"version":1,"signed_in":false})", "null"},
                  {R"({"version":1,"signed_in":false,"balance_usd":null})", "null"},
                  {R"({"version":1,"signed_in":false,"balance_usd":0})", ""},
                  {in + "}", "null"},
                  {in + R"(,"balance_usd":null})", "null"},
                  {in + R"(,"balance_usd":-5.25})", "-5.25"},
                  {in + R"(,"balance_usd":1e12})", "1000000000000.0"},
                  {in + R"(,"balance_usd":1000000000001})", ""},
                  {in + R"(,"balance_usd":"3"})", ""},
                  {in + R"(,"username":")" + std::string(300, 'a') + R"(","balance_usd":1})", ""},
                  {in + R"(,"surprise":1})", ""},
              });
}

TEST(ReadAccountAvatar, Table) {
  const std::string png = R"({"version":1,"mime":"image/png","data":)";
  // Type and data go together: both missing, null or blank mean no avatar and give "{}", while one
  // without the other is refused. The type is trimmed but then compared exactly, so capitals or
  // parameters fail. The data is checked by its characters, not by decoding: "====" passes, while
  // "-", "_" and an inner newline do not. A missing, null or repeated version is refused as well.
  table(read_account_avatar,
        {
            {R"({"version":1})", "{}"},
            {R"({"version":1,"mime":null,"data":null})", "{}"},
            {R"({"version":1,"mime":"  ","data":""})", "{}"},
            {R"({"version":1,"mime":"image/png"})", ""},
            {R"({"version":1,"data":"AAAA"})", ""},
            {R"({"version":1,"mime":"IMAGE/PNG","data":"AAAA"})", ""},
            {R"({"version":1,"mime":"image/gif","data":"AAAA"})", ""},
            {R"({"version":1,"mime":"image/png; q=1","data":"AAAA"})", ""},
            {R"({"version":1,"mime":" image/webp ","data":" ==== "})", R"({"mime":"image/webp","data":"===="})"},
            {png + "\"" + std::string(524292, 'A') + "\"}", ""},
            {png + R"("AA\nAA"})", ""},
            {png + R"("AA-_"})", ""},
            {png + R"("AAAA","x":1})", ""},
            {R"({"mime":"image/png","data":"AAAA"})", ""},
            {R"({"version":null})", ""},
            {R"({"version":1,"version":1})", ""},
        });
  // The longest data accepted, one character below the refused case in the table. Its length is
  // not a multiple of four, so no complete base64 groups are demanded.
  EXPECT_TRUE(read_account_avatar(png + "\"" + std::string(524291, 'A') + "\"}"));
}

// Builds an overview document from raw JSON pieces. The patch goes in just before the closing
// brace, so it must start with a comma; it can add an unknown key or repeat an existing one.
std::string overview(const std::string& patch = "", const std::string& trend = "[]", const std::string& top = "[]",
                     const std::string& recent = "[]") {
  std::string doc = R"({"version":1,"range_days":30,"generated_at":1700000000,"balance_usd":-250.5,)"
                    R"("totals":{"spend_usd":1.5,"requests":3,"tokens":40},"trend":)" +
                    trend + R"(,"top_models":)" + top + R"(,"recent":)" + recent + patch + "}";
  return doc;
}

// Returns a JSON array of n copies of row, with a comma before each but the first; n of 0 gives
// "[]".
std::string rows(int n, const std::string& row) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + row;
  return out + "]";
}

TEST(ReadAccountOverview, Table) {
  // These rows sit on the edges of what is accepted. The date is checked for its layout and not
  // against the calendar, a count may reach 1000000000000000, a name may contain a tab, and a
  // spend of -0.0 does not count as negative.
  const std::string day = R"({"date":"2026-02-31","spend_usd":0,"requests":1000000000000000,"tokens":0})";
  const std::string model = R"({"name":"m\tx","spend_usd":1e12,"requests":1,"tokens":2})";
  const std::string log =
      R"({"created_at":1,"model":"m","spend_usd":-0.0,"prompt_tokens":1,"completion_tokens":2,"latency_ms":3})";
  auto ok = [](const std::string& doc) { return read_account_overview(doc).ok(); };
  EXPECT_TRUE(ok(overview()));
  // 30 days, 5 models and 8 log rows are the most each list may hold; the refused documents below
  // have one more of each. A trailing newline is allowed, a second document after it is not.
  EXPECT_TRUE(ok(overview("", rows(30, day), rows(5, model), rows(8, log)) + "\n"));
  auto view = read_account_overview(overview());
  ASSERT_TRUE(view);
  // The version is checked but not passed on; the other keys keep their order.
  EXPECT_EQ(view->dump(),
            R"({"range_days":30,"generated_at":1700000000,"balance_usd":-250.5,)"
            R"("totals":{"spend_usd":1.5,"requests":3,"tokens":40},"trend":[],"top_models":[],"recent":[]})");
  // Each entry departs from an accepted document in one respect. A count must be a plain integer,
  // so 5.0 is refused although its value is whole. A newline in a name is refused where a tab was
  // not, as is a name of 257 characters.
  const std::string refused[] = {
      "",
      overview() + "\n{}",
      overview(R"(,"extra":1)"),
      overview("", rows(31, day)),
      overview("", "[]", rows(6, model)),
      overview("", "[]", "[]", rows(9, log)),
      overview("", "null"),
      overview("", R"([{"date":"2026-2-01","spend_usd":0,"requests":1,"tokens":0}])"),
      overview("", R"([{"date":"2026-02-01","spend_usd":-0.01,"requests":1,"tokens":0}])"),
      overview("", R"([{"date":"2026-02-01","spend_usd":0,"requests":1000000000000001,"tokens":0}])"),
      overview("", R"([{"date":"2026-02-01","spend_usd":0,"requests":-1,"tokens":0}])"),
      overview("", R"([{"date":"2026-02-01","spend_usd":0,"requests":5.0,"tokens":0}])"),
      overview("", R"([{"date":"2026-02-01","spend_usd":0,"requests":1,"tokens":0,"x":1}])"),
      overview("", "[]", R"([{"name":"a\nb","spend_usd":1,"requests":1,"tokens":2}])"),
      overview("", "[]", R"([{"name":")" + std::string(257, 'n') + R"(","spend_usd":1,"requests":1,"tokens":2}])"),
      overview(R"(,"trend":[])"),
  };
  for (const auto& doc : refused) EXPECT_EQ(codeOf(read_account_overview(doc)), "invalid_protocol") << doc;
  // The lengths 15 and 11 are those of the text being replaced, so the documents stay well formed
  // and are refused for their values: a range other than 30 days, and a version that would not fit
  // in eight bits.
  std::string seven = overview();
  seven.replace(seven.find("\"range_days\":30"), 15, "\"range_days\":7");
  EXPECT_FALSE(ok(seven));
  std::string v256 = overview();
  v256.replace(v256.find("\"version\":1"), 11, "\"version\":256");
  EXPECT_FALSE(ok(v256));
}

TEST(ReadAccountReferral, Table) {
  // Left open like the balance prefix. The blanks around the code and after the image type are
  // there to be trimmed, as the expected answers show.
  const std::string in = R"({"version":1,"signed_in":true,"code":" AB12 ","invite_url":"https://e.com/i?c=AB12",)"
                         R"("qr_mime":"image/png ","qr_data":"iVBO")";
  // Signed out, a null code counts as absent, but an empty code or a zero count is refused. Signed
  // in, the code is required, while the count and rewards default to 0 when missing and may not be
  // negative. The invite link must be https and have no fragment. A default prints as 0, but an
  // amount read from 1e12 prints as 1000000000000.0.
  table(
      read_account_referral,
      {
          {R"({"version":1,"signed_in":false})",
           R"({"signed_in":false,"invite_count":0,"pending_reward_usd":0,"inviter_reward_usd":0,"invitee_reward_usd":0})"},
          {R"({"version":1,"signed_in":false,"code":null})",
           R"({"signed_in":false,"invite_count":0,"pending_reward_usd":0,"inviter_reward_usd":0,"invitee_reward_usd":0})"},
          {R"({"version":1,"signed_in":false,"code":""})", ""},
          {R"({"version":1,"signed_in":false,"invite_count":0})", ""},
          {in + "}",
           R"({"signed_in":true,"code":"AB12","invite_url":"https://e.com/i?c=AB12","qr_mime":"image/png",)"
           R"("qr_data":"iVBO","invite_count":0,"pending_reward_usd":0,"inviter_reward_usd":0,"invitee_reward_usd":0})"},
          {in + R"(,"invite_count":3,"pending_reward_usd":1e12})",
           R"({"signed_in":true,"code":"AB12","invite_url":"https://e.com/i?c=AB12","qr_mime":"image/png",)"
           R"("qr_data":"iVBO","invite_count":3,"pending_reward_usd":1000000000000.0,"inviter_reward_usd":0,)"
           R"("invitee_reward_usd":0})"},
          {R"({"version":1,"signed_in":true,"invite_url":"https://e.com/i","qr_mime":"image/png","qr_data":"A"})", ""},
          {in + R"(,"code":"  "})", ""},
          {in + R"(,"invite_count":-1})", ""},
          {in + R"(,"invite_count":1000000000000001})", ""},
          {in + R"(,"inviter_reward_usd":-1})", ""},
          {R"({"version":1,"signed_in":true,"code":"A","invite_url":"https://e.com/i#f","qr_mime":"image/png","qr_data":"A"})",
           ""},
          {R"({"version":1,"signed_in":true,"code":"A","invite_url":"http://e.com/i","qr_mime":"image/png","qr_data":"A"})",
           ""},
          {R"({"version":1,"signed_in":true,"code":"A","invite_url":"https://e.com/","qr_mime":"IMAGE/PNG","qr_data":"A"})",
           ""},
          {R"({"version":1,"signed_in":true,"code":"A","invite_url":"https://e.com/","qr_mime":"image/png","qr_data":")" +
               std::string(43692, 'A') + "\"}",
           ""},
      });
  // The longest image data accepted; the table's last case has one character more.
  EXPECT_TRUE(read_account_referral(
      R"({"version":1,"signed_in":true,"code":"A","invite_url":"https://e.com/","qr_mime":"image/png","qr_data":")" +
      std::string(43691, 'A') + "\"}"));
}

TEST(ReadUsdFxRates, KeepsSupportedCodesInRange) {
  // Rates are dropped one by one without failing the document. Both bounds are inclusive, so
  // 0.000001 and 1000000 stay while 1e7 goes. The lower-case "eur" and GBP go because of their
  // codes, as their values are in range.
  EXPECT_EQ(
      read_usd_fx_rates(
          R"({"data":{"usd_fx_rates":{"EUR":0.92,"eur":0.92,"GBP":0.79,"JPY":1e7,"KRW":0.000001,"VND":1000000}}})")
          .dump(),
      R"({"EUR":0.92,"KRW":1e-06,"VND":1000000.0})");
  // Input that cannot be used, whether null data, text that is not JSON or a repeated key, gives
  // an empty table and not an error.
  EXPECT_EQ(read_usd_fx_rates(R"({"data":null})").dump(), "{}");
  EXPECT_EQ(read_usd_fx_rates("<html>").dump(), "{}");
  EXPECT_EQ(read_usd_fx_rates(R"({"data":{"usd_fx_rates":{}},"data":{}})").dump(), "{}");
  // Having no address at all is a normal case with an empty answer, whereas a plain http address
  // is an error.
  EXPECT_EQ(exchange_rates(std::nullopt)->dump(), "{}");
  EXPECT_EQ(codeOf(exchange_rates("http://example.com")), "invalid_request");
}

// The account commands' failure codes from the client's exit and error text.
TEST(AccountCommands, FailureCodes) {
  testsupport::TempDir dir;
  testing::SidecarApp app;
  // Each call writes a new helper script and points the app at it, so the commands that follow run
  // the latest body.
  auto sidecar = [&](const std::string& body) { app.program = testing::writeScript(dir / "tollvane-sidecar", body); };
  // The record is found behind a translated "Error" prefix, so its detection must not depend on
  // the word before it.
  sidecar("echo 'Fehler: TOLLVANE_STATUS_ERROR:invalid_credentials' >&2; exit 1");
  EXPECT_EQ(codeOf(account_balance(app)), "session_expired");
  EXPECT_EQ(codeOf(account_overview(app)), "session_expired");
  EXPECT_EQ(codeOf(account_referral(app)), "session_expired");
  // The avatar reader reports the same record as "unavailable", where the other three say
  // "session_expired".
  EXPECT_EQ(codeOf(account_avatar(app)), "unavailable");
  sidecar("echo 'Error: TOLLVANE_STATUS_ERROR:unsupported_session' >&2; exit 1");
  EXPECT_EQ(codeOf(account_overview(app)), "unavailable");
  sidecar("head -c 5000 /dev/zero | tr '\\0' x >&2; echo 'TOLLVANE_STATUS_ERROR:invalid_credentials' >&2; exit 1");
  EXPECT_EQ(codeOf(account_balance(app)), "unavailable");             // beyond the redacted 4096 bytes
  EXPECT_EQ(causeOf(account_balance(app).error()), "helper_failed");  // so no record was seen
  // A helper that succeeds but prints nothing has broken the protocol, which is a different
  // failure from one that exits with an error.
  sidecar("exit 0");
  EXPECT_EQ(codeOf(account_overview(app)), "invalid_protocol");
  sidecar(R"(echo '{"version":1,"signed_in":true,"api_base":"https://a.example","balance_usd":12.5}')");
  // The command wraps the balance in an object, unlike the bare number the reader's table
  // compares.
  EXPECT_EQ(account_balance(app)->dump(), R"({"balance_usd":12.5})");
}

// What the page is told of a failed account record: the client's machine
// record read for its cause, which the bridge carries beside the code as a
// word of a closed set. A record without a cause (an older client's) stays
// "unavailable" alone, and so does a word this app does not know.
TEST(AccountCommands, TheRecordsCauseCrossesTheBridgeAsAWordOfItsSet) {
  testsupport::TempDir dir;
  testing::SidecarApp app;
  struct Case {
    std::string script;  // the sidecar
    std::string answer;  // what the page gets
  };
  // The cause is matched exactly, letter case included: "Refused" is dropped like "moon_phase" and
  // leaves the code alone. "helper_failed" is the app's own finding when no record was seen,
  // whether the script killed itself by signal ($$ is its own process id), printed other text or
  // exited silently.
  const std::vector<Case> cases = {
      {"echo 'Error: TOLLVANE_STATUS_ERROR:unavailable:refused' >&2; exit 1",
       R"({"code":"unavailable","cause":"refused"})"},
      {"echo 'エラー: TOLLVANE_STATUS_ERROR:unavailable:web_page' >&2; exit 1",
       R"({"code":"unavailable","cause":"web_page"})"},
      {"echo 'Error: TOLLVANE_STATUS_ERROR:unavailable:timeout' >&2; exit 1",
       R"({"code":"unavailable","cause":"timeout"})"},
      {"echo 'Error: TOLLVANE_STATUS_ERROR:unavailable:service_error' >&2; exit 1",
       R"({"code":"unavailable","cause":"service_error"})"},
      {"echo 'Error: TOLLVANE_STATUS_ERROR:unavailable:credentials_unreadable' >&2; exit 1",
       R"({"code":"unavailable","cause":"credentials_unreadable"})"},
      {"echo 'Error: TOLLVANE_STATUS_ERROR:unavailable:credentials_locked' >&2; exit 1",
       R"({"code":"unavailable","cause":"credentials_locked"})"},
      {"echo 'Error: TOLLVANE_STATUS_ERROR:unavailable:other' >&2; exit 1",
       R"({"code":"unavailable","cause":"other"})"},
      // An older client's record, and a word this app does not know.
      {"echo 'Error: TOLLVANE_STATUS_ERROR:unavailable' >&2; exit 1", R"({"code":"unavailable"})"},
      {"echo 'Error: TOLLVANE_STATUS_ERROR:unavailable:moon_phase' >&2; exit 1", R"({"code":"unavailable"})"},
      {"echo 'Error: TOLLVANE_STATUS_ERROR:unavailable:Refused' >&2; exit 1", R"({"code":"unavailable"})"},
      {"echo 'Error: TOLLVANE_STATUS_ERROR:unsupported_session' >&2; exit 1", R"({"code":"unavailable"})"},
      // A helper that ended without its record: it crashed, or said
      // something else.
      {"kill -SEGV $$", R"({"code":"unavailable","cause":"helper_failed"})"},
      {"echo 'panic: the helper broke' >&2; exit 2", R"({"code":"unavailable","cause":"helper_failed"})"},
      {"exit 1", R"({"code":"unavailable","cause":"helper_failed"})"},
      {"echo 'Error: TOLLVANE_STATUS_ERROR:invalid_credentials' >&2; exit 1", R"({"code":"session_expired"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    app.program = testing::writeScript(dir / "tollvane-sidecar", c.script);
    // The list is built before the loop body runs, so the script is started three times per case,
    // once for each command, and all three must give the same answer.
    for (auto answer : {account_balance(app), account_overview(app), account_referral(app)}) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(failureAnswer(answer.error()).value.dump(), c.answer);
    }
  }
  // Every cause a record may carry is a word the page checks.
  for (std::string_view cause : kAccountFailureCauses) {
    SCOPED_TRACE(cause);
    app.program =
        testing::writeScript(dir / "tollvane-sidecar",
                             "echo 'Error: TOLLVANE_STATUS_ERROR:unavailable:" + std::string(cause) + "' >&2; exit 1");
    EXPECT_EQ(causeOf(account_balance(app).error()), cause);
  }
}

}  // namespace
}  // namespace tollvane::desktop
