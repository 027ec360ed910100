/*
 * Covers the release notes shown with an update, from choosing the text in a document to fetching
 * that document from mirrors, and the relaunch after an install. The choice is tested on plain
 * strings. The fetching runs against two scripted HTTPS hosts on loopback, where the first usable
 * answer wins and a failure moves on to the next mirror. Request counts and elapsed time show
 * which mirror was asked and whether a time-out was waited for.
 */
#include "desktop/src/update/release_notes.h"

#include <gtest/gtest.h>

#include <chrono>

#include "desktop/src/update/relaunch.h"
#include "tests/desktop/fakes.h"
#include "tests/support/scripted_https_host.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop {
namespace {

using testsupport::ScriptedHTTPSHost;
using testsupport::ScriptedReply;

// The version is put in quotes here, while locales is raw JSON and goes in as it is, so callers
// escape their own text.
std::string notesDoc(const std::string& version, const std::string& locales) {
  return R"({"version":")" + version + R"(","locales":)" + locales + "}";
}

TEST(PickReleaseNotes, ChoosesTheVersionsTextInTheLanguageElseEnglish) {
  // In a raw string \n and \t stay as two characters each; the JSON parser turns them into the
  // blanks that have to be trimmed.
  const std::string doc = notesDoc("0.29.0", R"({"en":"  Faster start.\n\t","zh-CN":"启动更快。","de":null})");
  // A no-break space and an ideographic space, two and three bytes long in UTF-8, which a trim
  // looking at single bytes for ASCII blanks would leave in place.
  const std::string nbsp = "\u00a0\u3000";
  struct Case {
    std::string name, doc, version, language;
    std::optional<std::string> want;
  };
  // English is used only when the language has no entry at all. An entry that is null, a number or
  // an object gives no notes, even with a good "en" beside it. Malformed documents give nullopt
  // too, so the caller has one kind of failure to handle.
  const std::vector<Case> cases = {
      {"own language", doc, "0.29.0", "zh-CN", "启动更快。"},
      {"missing language falls back to en, trimmed", doc, "0.29.0", "fr", "Faster start."},
      {"a language entry that is null does not fall back", doc, "0.29.0", "de", std::nullopt},
      {"another version", doc, "0.28.9", "en", std::nullopt},
      {"version compared byte for byte", doc, "v0.29.0", "en", std::nullopt},
      {"language compared byte for byte", doc, "0.29.0", "ZH-cn", "Faster start."},
      {"no en either", notesDoc("0.29.0", R"({"ja":"x"})"), "0.29.0", "fr", std::nullopt},
      {"number entry", notesDoc("0.29.0", R"({"fr":12,"en":"e"})"), "0.29.0", "fr", std::nullopt},
      {"object entry", notesDoc("0.29.0", R"({"fr":{"t":"x"},"en":"e"})"), "0.29.0", "fr", std::nullopt},
      {"blank text", notesDoc("0.29.0", R"({"en":" \n\t "})"), "0.29.0", "en", std::nullopt},
      {"unicode blanks trimmed", notesDoc("0.29.0", "{\"en\":\"" + nbsp + "x" + nbsp + "\"}"), "0.29.0", "en", "x"},
      {"locales not an object", R"({"version":"0.29.0","locales":["en"]})", "0.29.0", "en", std::nullopt},
      {"no locales", R"({"version":"0.29.0"})", "0.29.0", "en", std::nullopt},
      {"version not a string", R"({"version":0.29,"locales":{"en":"x"}})", "0.29", "en", std::nullopt},
      {"not an object", R"(["0.29.0"])", "0.29.0", "en", std::nullopt},
      {"not JSON", "<html>0.29.0</html>", "0.29.0", "en", std::nullopt},
      {"empty", "", "0.29.0", "en", std::nullopt},
      {"other keys ignored", R"({"x":1,"version":"1.0.0","locales":{"en":"y"},"z":[]})", "1.0.0", "en", "y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick_release_notes(c.doc, c.version, c.language), c.want) << c.name;
  }
}

TEST(PickReleaseNotes, CutsAt2000CodePointsNotBytes) {
  // Three-byte characters: a byte count would cut far earlier, or mid-character.
  std::string longText;
  // 2500 characters are 7500 bytes. A cut at 2000 bytes would keep 666 characters and two stray
  // bytes of the next, while the right cut keeps 6000 bytes.
  for (int i = 0; i < 2500; ++i) longText += "界";
  std::string exact;
  for (int i = 0; i < 2000; ++i) exact += "界";
  struct Case {
    std::string text;
    std::string want;
  };
  // In the third case, cutting before trimming would count the two leading blanks and leave 1998
  // characters. In the fourth, 1999 letters and "é" are 2000 code points but 2001 bytes, and
  // nothing may be lost.
  const std::vector<Case> cases = {
      {longText, exact},
      {exact, exact},
      {"  " + exact + "é  ", exact},  // trimmed first, then cut
      {std::string(1999, 'a') + "é", std::string(1999, 'a') + "é"},
      {std::string(2000, 'a') + "é", std::string(2000, 'a')},
  };
  for (const auto& c : cases) {
    auto got = pick_release_notes(notesDoc("1.0.0", R"({"en":")" + c.text + "\"}"), "1.0.0", "en");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
}

TEST(Relaunch, StartsItselfWithUpdatedAddedAndExitsEvenWhenTheStartFails) {
  struct Case {
    std::vector<std::string> launch;
    std::vector<std::string> restartArgs;
  };
  // The first launch argument is the program itself and is not passed on; the rest keep their
  // order, with the flag at the end.
  const std::vector<Case> cases = {
      {{"/opt/app"}, {"--updated"}},
      {{"/opt/app", "--verbose"}, {"--verbose", "--updated"}},
      // A relaunched app relaunched again carries the flag twice.
      {{"/opt/app", "--updated"}, {"--updated", "--updated"}},
  };
  for (const auto& c : cases) {
    testing::FakeApp app;  // its restart reports failure
    app.args = c.launch;
    relaunch_for_update(app);
    ASSERT_EQ(app.restarts.size(), 1u);
    EXPECT_EQ(app.restarts[0], c.restartArgs);
    // The old process ends with status 0 although the fake's restart failed, so a failed start
    // does not keep it running.
    EXPECT_EQ(app.exitStatus, 0);
  }
}

// Two loopback mirrors with a test CA; the notes are asked of them in order.
class ReleaseNotesMirrors : public ::testing::Test {
 protected:
  // The hosts need the certificates to exist first, which is why they are held by pointers and
  // made here. Their URLs are known only once they run, so the mirrors are put together last.
  void SetUp() override {
    pki = testsupport::makeTestPKI(tmp.path(), {"localhost"});
    first = std::make_unique<ScriptedHTTPSHost>(pki);
    second = std::make_unique<ScriptedHTTPSHost>(pki);
    source.mirrors = {first->url() + "/tollvane-ai/tollvane-ai/releases/download/desktop-updates/release-notes.json",
                      second->url() + "/desktop/release-notes.json"};
    source.caFile = pki.rootCert;
    // Only the cases that stall wait for it, and they set their own: every
    // other answer must come within it, however loaded the machine.
    source.timeout = std::chrono::seconds(10);
  }
  // Has to equal the path SetUp gives the first mirror, as a reply routed under any other path
  // would never be asked for.
  const std::string firstPath = "/tollvane-ai/tollvane-ai/releases/download/desktop-updates/release-notes.json";
  const std::string secondPath = "/desktop/release-notes.json";
  testsupport::TempDir tmp;
  testsupport::TestPKI pki;
  std::unique_ptr<ScriptedHTTPSHost> first, second;
  ReleaseNotesSource source;
};

TEST_F(ReleaseNotesMirrors, TheFirstUsableMirrorWinsAndTheSecondIsNotAsked) {
  first->route(firstPath, ScriptedReply::Text(notesDoc("0.29.0", R"({"en":"first"})")));
  second->route(secondPath, ScriptedReply::Text(notesDoc("0.29.0", R"({"en":"second"})")));
  // The document has no French, so this also passes through the fall-back to English. The answer
  // is a JSON value: a string here, null when there are no notes.
  EXPECT_EQ(update_release_notes("0.29.0", "fr", source), base::ojson("first"));
  EXPECT_EQ(second->count(secondPath), 0);
  EXPECT_EQ(first->lastHeader(firstPath, "User-Agent"), "Tollvane-Connect");
}

TEST_F(ReleaseNotesMirrors, EachFailureOfTheFirstFallsThroughToTheSecond) {
  const std::string good = notesDoc("0.29.0", R"({"en":"from the second mirror"})");
  // A usable document one byte over the cap (blanks after it).
  std::string big = notesDoc("0.29.0", R"({"en":"from the first mirror"})");
  // The cap is 262144 bytes (256 KiB). Blanks after the closing brace are valid JSON, so size
  // alone can rule this document out, and its text names the first mirror, so accepting it would
  // show in the result.
  big += std::string(262145 - big.size(), ' ');
  // The head declares too much and then nothing comes: only a client that
  // skips the body without reading it moves on before its time-out.
  auto declared = ScriptedReply::Text(good);
  declared.headers = {{"Content-Length", "262145"}};
  declared.stall = true;
  // Too long a body with no declared length: only the reading cap stops it.
  auto unannounced = ScriptedReply::Text(big);
  unannounced.closeDelimited = true;
  auto stalled = ScriptedReply::Text(good);
  stalled.stall = true;
  auto cut = ScriptedReply::Text(good);
  // The body ends after ten bytes, in the middle of the first key, so what arrives is no complete
  // document.
  cut.cutAfter = 10;
  auto moved = ScriptedReply::Text("", 302);
  // This host has no route for the path, so following the redirect leads to no notes and the
  // second mirror has to be asked.
  moved.headers = {{"Location", "/elsewhere"}};
  struct Case {
    std::string name;
    ScriptedReply reply;
    bool beforeTimeout = false;  // must move on well before the time-out
  };
  const std::vector<Case> cases = {
      {"404", ScriptedReply::Text(good, 404)},
      {"500", ScriptedReply::Text(good, 500)},
      {"declared length over the cap, body never read", declared, true},
      {"body over the cap", ScriptedReply::Text(big)},
      {"body over the cap without a declared length", unannounced},
      {"another version", ScriptedReply::Text(notesDoc("0.28.9", R"({"en":"old"})"))},
      {"an HTML page", ScriptedReply::Text("<html><body>Sign in</body></html>")},
      {"a body cut short", cut},
      {"a stall after the head", stalled},
      {"a redirect to a missing document", moved},
  };
  // The bound on the cases that must move on early leaves a loaded machine
  // room and stays well below the time-out the stalled ones wait out.
  source.timeout = std::chrono::seconds(6);
  for (const auto& c : cases) {
    first->route(firstPath, c.reply);
    second->route(secondPath, ScriptedReply::Text(good));
    // A steady clock, so a change of the system's time during the test cannot alter the measured
    // span.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(update_release_notes("0.29.0", "en", source), base::ojson("from the second mirror")) << c.name;
    const auto took = std::chrono::steady_clock::now() - started;
    // With a time-out of 6 seconds, a case that must move on early has to finish within 4, which
    // it could not do after waiting out the stall. The others get 13, just over two full
    // time-outs.
    EXPECT_LT(took, c.beforeTimeout ? std::chrono::seconds(4) : std::chrono::seconds(13)) << c.name;
  }
}

TEST_F(ReleaseNotesMirrors, ABodyOfExactlyTheCapAndARedirectAreAccepted) {
  std::string doc = notesDoc("0.29.0", R"({"en":"fits"})");
  // Fills up to exactly 262144 bytes, one fewer than the document refused above, so the two tests
  // together fix the cap as inclusive.
  doc += std::string(262144 - doc.size(), ' ');
  ASSERT_EQ(doc.size(), 262144u);
  first->route(firstPath, ScriptedReply::Text(doc));
  EXPECT_EQ(update_release_notes("0.29.0", "en", source), base::ojson("fits"));

  auto moved = ScriptedReply::Text("", 302);
  // The location has no host, so it has to be resolved against the mirror that sent it.
  moved.headers = {{"Location", "/moved.json"}};
  first->route(firstPath, moved);
  first->route("/moved.json", ScriptedReply::Text(notesDoc("0.29.0", R"({"en":"moved"})")));
  EXPECT_EQ(update_release_notes("0.29.0", "en", source), base::ojson("moved"));
  // Covers both requests above: neither the full-sized body nor the redirect may count as a
  // failure of the first mirror.
  EXPECT_EQ(second->count(secondPath), 0);
}

TEST_F(ReleaseNotesMirrors, BothFailingGivesNull) {
  first->route(firstPath, ScriptedReply::Text(notesDoc("0.28.9", R"({"en":"old"})")));
  second->route(secondPath, ScriptedReply::Text(notesDoc("0.28.9", R"({"en":"old"})")));
  // Failure comes back as JSON null and not as an error, so missing notes need not stand in the
  // way of the update.
  EXPECT_EQ(update_release_notes("0.29.0", "en", source), base::ojson(nullptr));
  // A count of one also shows that a mirror with the wrong version is not asked again.
  EXPECT_EQ(first->count(firstPath), 1);
  EXPECT_EQ(second->count(secondPath), 1);

  // A certificate the client does not trust, then nothing listening.
  ReleaseNotesSource untrusted = source;
  // Without a CA file the system's trust store applies, and the CA made for this test is not in
  // it.
  untrusted.caFile.clear();
  // The second mirror now has a usable answer, so only the refused certificate can explain the
  // null.
  second->route(secondPath, ScriptedReply::Text(notesDoc("0.29.0", R"({"en":"x"})")));
  EXPECT_EQ(update_release_notes("0.29.0", "en", untrusted), base::ojson(nullptr));
  ReleaseNotesSource closed = source;
  // Port 1 on loopback normally has no listener, so the connection is refused at once and no
  // time-out is waited for.
  closed.mirrors = {"https://127.0.0.1:1/a.json", "https://127.0.0.1:1/b.json"};
  EXPECT_EQ(update_release_notes("0.29.0", "en", closed), base::ojson(nullptr));
}

TEST(ReleaseNotesSource, TheDeploymentMirrorsAreHTTPSWithTheirFixedPathsInOrder) {
  const auto s = defaultReleaseNotesSource();
  ASSERT_EQ(s.mirrors.size(), 2u);
  auto endsWith = [](const std::string& s, const std::string& tail) {
    // The size is compared first because the subtraction is unsigned: with a tail longer than the
    // text it would wrap round to a huge position.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  // Only the path is fixed, not the host; together with the order it is what the first mirror has
  // to serve.
  EXPECT_TRUE(endsWith(s.mirrors[0], "/tollvane-ai/tollvane-ai/releases/download/desktop-updates/release-notes.json"));
  EXPECT_TRUE(endsWith(s.mirrors[1], "/desktop/release-notes.json"));
  for (const auto& m : s.mirrors) EXPECT_EQ(m.rfind("https://", 0), 0u) << m;
  EXPECT_EQ(s.timeout, std::chrono::seconds(10));
  // The size tests above do not set maxBody in their source, so they rest on the same limit as the
  // one checked here.
  EXPECT_EQ(s.maxBody, 262144u);
}

}  // namespace
}  // namespace tollvane::desktop
