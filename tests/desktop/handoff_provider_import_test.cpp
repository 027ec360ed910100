// Provider import: the credential reader, the base-URL rule, the Chatbox and
// Cherry Studio links (golden, decoded back, the Chatbox length rule), and
// the command with a fake sidecar, directly and through the dispatcher.
#include <gtest/gtest.h>

#include <fstream>

#include "base/crypto.h"
#include "base/json.h"
#include "base/url.h"
#include "desktop/src/handoff/consent.h"
#include "desktop/src/handoff/provider_icon.h"
#include "desktop/src/handoff/provider_import.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/desktop/target_fakes.h"

namespace tollvane::desktop::handoff {
namespace {

using base::ojson;
using targets::ProviderImportClient;
using testing::SidecarApp;
using testing::TargetMachine;
using testing::writeScript;
namespace fs = std::filesystem;

constexpr auto kChatbox = ProviderImportClient::Chatbox;
constexpr auto kCherry = ProviderImportClient::CherryStudio;

// The file lies in "handoff", a sibling of the fixtures folder. A missing file reads as empty, so
// the comparison fails and does not pass unnoticed.
void expect_golden(const std::string& actual, const std::string& name) {
  const fs::path path = fs::path(TOLLVANE_DESKTOP_FIXTURES).parent_path() / "handoff" / name;
  // With the variable set the file is rewritten first and then compared with itself, so such a run
  // proves nothing about the link. The temporary stream is closed before the file is read back.
  if (std::getenv("TOLLVANE_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
  std::ifstream f(path, std::ios::binary);
  EXPECT_EQ(actual, std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>())) << name;
}

// The arguments go into the JSON unescaped. A caller writes "sk\\tx" to get the JSON escape for a
// tab, and models is raw JSON: "" leaves the key out, while "null" writes a null.
std::string credential(const std::string& key = "sk-relay-1", const std::string& models = "",
                       const std::string& base = "https://relay.example.com/v1/") {
  std::string out = R"({"version":1,"base_url":")" + base + R"(","api_key":")" + key + "\"";
  if (!models.empty()) out += R"(,"models":)" + models;
  return out + "}";
}

TEST(ProviderCredential, ReaderTable) {
  struct Case {
    std::string name, text;
    bool ok;
  };
  // Cases that differ by little mark the limits. 1.0 equals 1 as a number but is not an integer in
  // the text. U+0085 is a control character, while U+00A0 is a space and allowed. An absent list
  // of endpoint types is fine but a null one is not. An unknown key is refused at the top level,
  // while a model may carry owned_by.
  const Case cases[] = {
      {"the three required keys", credential(), true},
      {"the CLI's trailing line feed", credential() + "\n", true},
      {"JSON white space around", " \t\r\n" + credential() + "\r\n ", true},
      {"text after the object", credential() + "\nx", false},
      {"two objects", credential() + credential(), false},
      {"expires_at text and null", R"({"version":1,"base_url":"https://r.example/v1","api_key":"k","expires_at":null})",
       true},
      {"expires_at a number", R"({"version":1,"base_url":"https://r.example/v1","api_key":"k","expires_at":5})", false},
      {"version 2", R"({"version":2,"base_url":"https://r.example/v1","api_key":"k"})", false},
      {"version 1.0", R"({"version":1.0,"base_url":"https://r.example/v1","api_key":"k"})", false},
      {"version 256", R"({"version":256,"base_url":"https://r.example/v1","api_key":"k"})", false},
      {"version missing", R"({"base_url":"https://r.example/v1","api_key":"k"})", false},
      {"key missing", R"({"version":1,"base_url":"https://r.example/v1"})", false},
      {"8192-byte key", credential(std::string(8192, 'k')), true},
      {"8193-byte key", credential(std::string(8193, 'k')), false},
      {"empty key", credential(""), false},
      {"key with a tab", credential("sk\\tx"), false},
      {"key with U+0085", credential("sk\\u0085x"), false},
      {"key with U+00A0", credential("sk\\u00a0x"), true},
      {"an extra key", R"({"version":1,"base_url":"https://r.example/v1","api_key":"k","user":"u"})", false},
      {"a repeated key", R"({"version":1,"version":1,"base_url":"https://r.example/v1","api_key":"k"})", false},
      {"models null", credential("k", "null"), false},
      {"models empty", credential("k", "[]"), true},
      {"a model with owned_by", credential("k", R"([{"id":"m","owned_by":"x","supported_endpoint_types":["openai"]}])"),
       true},
      {"a model without endpoint types", credential("k", R"([{"id":"m"}])"), true},
      {"endpoint types null",
       credential("k", R"([{"id":"a","supported_endpoint_types":["openai"]},)"
                       R"({"id":"m","supported_endpoint_types":null}])"),
       false},
      {"a model without id", credential("k", R"([{"supported_endpoint_types":["openai"]}])"), false},
      {"a model's repeated key", credential("k", R"([{"id":"a","id":"b"}])"), false},
      {"a bridge flag as text", credential("k", R"([{"id":"a","chat_completions_bridge":"yes"}])"), false},
      {"a base URL with a backslash", credential("k", "", "https://relay.example.com\\\\v1"), false},
      {"a base URL without /v1", credential("k", "", "https://relay.example.com/api"), false},
      {"an array", "[]", false},
      {"empty output", "", false},
  };
  for (const auto& c : cases) {
    auto r = parse_provider_credential(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    if (!r) {
      EXPECT_EQ(codeOf(r), "invalid_protocol") << c.name;
    }
  }
  // The reader hands the text on as it is: spaces around the id, the capitals of "OpenAI" and the
  // slash at the end all stay. Trimming and folding of case come later, in chatbox_model_entry and
  // build_import_link.
  auto full = parse_provider_credential(credential(
      "sk-relay-1", R"([{"id":" gpt ","supported_endpoint_types":["OpenAI"],"chat_completions_bridge":true}])"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->base_url, "https://relay.example.com/v1/");  // kept as read
  EXPECT_EQ(full->api_key, "sk-relay-1");
  ASSERT_EQ(full->models.size(), 1u);
  EXPECT_EQ(full->models[0].id, " gpt ");
  EXPECT_EQ(full->models[0].supported_endpoint_types, std::vector<std::string>{"OpenAI"});
  EXPECT_TRUE(full->models[0].chat_completions_bridge);
}

TEST(ProviderCredential, BaseUrlTable) {
  struct Case {
    std::string in, out;  // out "" for a refusal
  };
  const Case cases[] = {
      {"https://relay.example.com/v1", "https://relay.example.com/v1"},
      {"https://relay.example.com/v1/", "https://relay.example.com/v1"},
      {"https://relay.example.com/v1///", "https://relay.example.com/v1"},
      {"https://Relay.Example.com/api/v1", "https://Relay.Example.com/api/v1"},  // the text itself, not normalised
      {"http://localhost:8080/v1", "http://localhost:8080/v1"},
      {"http://LOCALHOST/v1", "http://LOCALHOST/v1"},
      {"http://127.0.0.9/v1", "http://127.0.0.9/v1"},
      {"http://[::1]:3000/v1/", "http://[::1]:3000/v1"},
      {"https://relay.example.com/v1?x=1", ""},
      {"https://relay.example.com/v1?", ""},
      {"https://relay.example.com/v1#f", ""},
      {"https://user@relay.example.com/v1", ""},
      {"https://user:pw@relay.example.com/v1", ""},
      {"https://relay.example.com/v2", ""},
      {"https://relay.example.com/V1", ""},
      {"https://relay.example.com/xv1", ""},
      {"https://relay.example.com/", ""},
      {"http://relay.example.com/v1", ""},
      {"http://128.0.0.1/v1", ""},
      {"http://localhost.evil.example/v1", ""},
      {"ftp://relay.example.com/v1", ""},
      {"relay.example.com/v1", ""},
      {"https://relay.example.com\\v1", ""},
      {"https://relay.example.com/v1\n", ""},
      {"https://relay.example.com/\tv1", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = check_provider_base_url(c.in);
    // A refusal becomes "", the same value the table uses for it. An accepted URL cannot be empty,
    // so the two do not mix.
    EXPECT_EQ(r ? *r : "", c.out) << c.in;
    if (!r) {
      EXPECT_EQ(codeOf(r), "invalid_protocol") << c.in;
    }
  }
}

TEST(ChatboxModels, EntryRules) {
  // Shared by all the entries below, so their order matters: an id accepted on one line is refused
  // as a duplicate on a later one.
  std::set<std::string> taken;
  // Gives the accepted id, or "-" for a refusal.
  auto entry = [&](ProviderImportModel m) {
    auto e = chatbox_model_entry(m, taken);
    return e ? e->modelId : std::string("-");
  };
  EXPECT_EQ(entry({"  gpt-5 \u3000", {"OpenAI"}, false}), "gpt-5");  // Unicode white space trimmed, case ignored
  EXPECT_EQ(entry({"gpt-5", {"openai"}, false}), "-");               // taken
  EXPECT_EQ(entry({"claude", {"anthropic"}, false}), "-");
  // The same id was refused one line earlier and is still free, since a refusal leaves the set
  // alone.
  EXPECT_EQ(entry({"claude", {"anthropic"}, true}), "claude");  // the bridge
  EXPECT_EQ(entry({"   ", {"openai"}, false}), "-");
  EXPECT_EQ(entry({"", {"openai"}, false}), "-");
  EXPECT_EQ(entry({" openai ", {" openai"}, false}), "-");  // endpoint types are not trimmed
  EXPECT_EQ(entry({std::string(257, 'm'), {"openai"}, false}), "-");
  // 256 bytes is the longest id accepted. The 257 above is one too many.
  EXPECT_EQ(entry({std::string(256, 'm'), {"openai"}, false}), std::string(256, 'm'));
  // White space is trimmed at the ends of an id. A tab inside it is a control character and
  // refuses the model.
  EXPECT_EQ(entry({"a\tb", {"openai"}, false}), "-");
  // A model refused for its protocol never takes the id.
  EXPECT_EQ(entry({"gemini", {"gemini"}, false}), "-");
  EXPECT_EQ(entry({"gemini", {"openai"}, false}), "gemini");
  // The four are gpt-5, claude, the id of 256 letters and gemini.
  EXPECT_EQ(taken.size(), 4u);
}

TEST(ChatboxModels, SelectionStopsAtTheLimit) {
  std::vector<ProviderImportModel> models;
  for (int i = 0; i < 300; ++i) models.push_back({"m" + std::to_string(i), {"openai"}, false});
  std::set<std::string> taken;
  // Models are taken in the order given, so m0 to m255 fill the limit and m256 to m299 are left
  // out.
  auto chosen = select_chatbox_models(models, taken, 256);
  ASSERT_EQ(chosen.size(), 256u);
  EXPECT_EQ(chosen.front().modelId, "m0");
  EXPECT_EQ(chosen.back().modelId, "m255");
  EXPECT_EQ(taken.size(), 256u);  // the later ones were not examined
}

// The JSON inside a Chatbox link.
ojson chatbox_config(const std::string& link) {
  const std::string prefix = "chatbox://provider/import?config=";
  EXPECT_EQ(link.substr(0, prefix.size()), prefix);
  // The steps undo the link from the outside in. Standard Base64 may contain "+", "/" and "=",
  // which stand escaped in the query, so unescaping has to come before decoding.
  auto unescaped = base::queryUnescape(link.substr(prefix.size()));
  EXPECT_TRUE(unescaped.ok());
  auto decoded = base::base64Decode(*unescaped);
  EXPECT_TRUE(decoded.ok());
  return ojson::parse(*decoded);
}

TEST(ImportLinks, CherryStudioDecodesBackToTheProviderRecord) {
  // Key bytes whose Base64 uses the last two digits of the alphabet.
  const std::string key = "sk->>>~~~???";
  // The base URL ends in a slash and the record below does not show it. The model is passed to
  // prove that this client's link leaves models out.
  auto link = build_import_link(kCherry, "https://relay.example.com/v1/", key, {{"ignored", {"openai"}, false}});
  ASSERT_TRUE(link);
  const std::string prefix = "cherrystudio://providers/api-keys?v=1&data=";
  ASSERT_EQ(link->substr(0, prefix.size()), prefix);
  const std::string data = link->substr(prefix.size());
  // The URL alphabet has "-" and "_" for "+" and "/", so the data needs no percent escapes.
  EXPECT_EQ(data.find_first_of("+/%"), std::string::npos) << data;
  // Makes sure the key really produces one of the two special digits. Without it the line above
  // could pass on data that never needed them.
  EXPECT_NE(data.find_first_of("-_"), std::string::npos) << data;
  auto json = base::base64Decode(data, base::Base64::URL);
  ASSERT_TRUE(json.ok());
  // A comparison of the text and not of parsed JSON, so the order of the keys and the spacing are
  // fixed as well.
  EXPECT_EQ(*json, R"({"id":"tollvane","baseUrl":"https://relay.example.com/v1","apiKey":"sk->>>~~~???",)"
                   R"("name":"Tollvane","type":"openai"})");
  expect_golden(*link + "\n", "cherry_studio_link.txt");

  // No length limit: a long base URL still gives a link.
  EXPECT_TRUE(build_import_link(kCherry, "https://relay.example.com/" + std::string(30000, 'a') + "/v1", key, {}));
}

TEST(ImportLinks, ChatboxCarriesTheIconTheRelayAndTheChosenModels) {
  // Five models give three entries. The second has the id of the first once that is trimmed, and
  // claude-opus-4 speaks just anthropic and has no bridge, which claude-sonnet-4 has.
  const std::vector<ProviderImportModel> models = {{" gpt-5.2 ", {"OpenAI"}, false},
                                                   {"gpt-5.2", {"openai"}, false},
                                                   {"claude-opus-4", {"anthropic"}, false},
                                                   {"claude-sonnet-4", {"anthropic"}, true},
                                                   {"路由/模型", {"openai"}, false}};
  auto link = build_import_link(kChatbox, "http://127.0.0.1:3000/v1/", "sk-relay-1", models);
  ASSERT_TRUE(link);
  // The search starts behind the prefix, which has "/" and "=" of its own. In the value these
  // characters may appear only as percent escapes.
  EXPECT_EQ(link->find_first_of("+/=", std::string("chatbox://provider/import?config=").size()), std::string::npos);
  const ojson config = chatbox_config(*link);
  ojson expected = ojson::parse(R"({"isCustom":true,"id":"tollvane","name":"Tollvane","type":"openai","iconUrl":"",
    "settings":{"apiHost":"http://127.0.0.1:3000/v1","apiKey":"sk-relay-1","models":[
      {"modelId":"gpt-5.2","type":"chat"},{"modelId":"claude-sonnet-4","type":"chat"},
      {"modelId":"路由/模型","type":"chat"}]}})");
  // The literal above leaves the icon empty, and it is filled in from the same bytes that the link
  // is built from.
  expected["iconUrl"] = "data:image/png;base64," + base::base64Encode(provider_icon());
  EXPECT_EQ(config, expected);
  // Compact, UTF-8 as it stands, "/" not escaped.
  auto raw = base::base64Decode(*base::queryUnescape(link->substr(link->find('=') + 1)));
  EXPECT_NE(raw->find(R"("modelId":"路由/模型")"), std::string::npos);
  // None of the values contains a space, so a single one would come from formatting.
  EXPECT_EQ(raw->find(' '), std::string::npos);
  expect_golden(*link + "\n", "chatbox_link.txt");

  // The icon: a 64 x 64 RGBA PNG.
  const std::string_view icon = provider_icon();
  // 33 bytes are the 8 of the signature and the 25 of the header chunk, so the positions read
  // below exist.
  ASSERT_GT(icon.size(), 33u);
  EXPECT_EQ(icon.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  // Width and height, four bytes each with the highest first: 0x40 is 64. The length 8 is given
  // because the text starts with a zero byte, where a plain string would end.
  EXPECT_EQ(icon.substr(16, 8), std::string_view("\0\0\0\x40\0\0\0\x40", 8));
  EXPECT_EQ(icon[24], 8);  // bit depth
  EXPECT_EQ(icon[25], 6);  // RGBA
}

TEST(ImportLinks, ChatboxDropsTheLastModelsUntilTheLinkFits) {
  std::vector<ProviderImportModel> models;
  for (int i = 0; i < 300; ++i)
    models.push_back({"model-" + std::to_string(i) + std::string(60, 'x'), {"openai"}, false});
  auto link = build_import_link(kChatbox, "https://relay.example.com/v1", "sk-relay-1", models);
  ASSERT_TRUE(link);
  EXPECT_LE(link->size(), kChatboxLinkLimit);
  // Read back from the link itself, so the count is what the client would receive.
  const auto kept = chatbox_config(*link)["settings"]["models"];
  ASSERT_GT(kept.size(), 0u);
  // Fewer than the 256 used as the selection limit above, so it was the length of the link that
  // cut the list.
  ASSERT_LT(kept.size(), 256u);
  // The models kept are the first ones in their original order, so the dropping took place at the
  // end.
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i]["modelId"], models[i].id);
  // One more model does not fit: with exactly one more offered, the same count comes back.
  std::vector<ProviderImportModel> oneMore(models.begin(), models.begin() + static_cast<long>(kept.size()) + 1);
  // If models were dropped in larger steps, the first link could have lost more than it had to,
  // and this one would then hold one more.
  auto again = build_import_link(kChatbox, "https://relay.example.com/v1", "sk-relay-1", oneMore);
  ASSERT_TRUE(again);
  EXPECT_EQ(chatbox_config(*again)["settings"]["models"].size(), kept.size());

  // Without any model the link still passes the limit: refused.
  EXPECT_EQ(
      codeOf(build_import_link(kChatbox, "https://relay.example.com/" + std::string(20000, 'a') + "/v1", "k", {})),
      "invalid_protocol");
}

TEST(ImportLinks, RefusesABadBaseUrlOrKey) {
  // Both clients must apply the same rules to URL and key, although their links differ. 0x7f is a
  // control character, and 8193 is one byte over the longest key.
  for (auto client : {kChatbox, kCherry}) {
    EXPECT_EQ(codeOf(build_import_link(client, "http://relay.example.com/v1", "k", {})), "invalid_protocol");
    EXPECT_EQ(codeOf(build_import_link(client, "https://relay.example.com/v1", "", {})), "invalid_protocol");
    EXPECT_EQ(codeOf(build_import_link(client, "https://relay.example.com/v1", "a\x7f", {})), "invalid_protocol");
    EXPECT_EQ(codeOf(build_import_link(client, "https://relay.example.com/v1", std::string(8193, 'k'), {})),
              "invalid_protocol");
  }
}

// A Windows machine with both clients installed and a sidecar that records
// its words and prints a credential.
class ImportOpen : public ::testing::Test {
 protected:
  TargetMachine m;
  SidecarApp app;
  // token() adds to this state and open() looks in it, so a token is valid within the test that
  // made it.
  ProviderImportConsentState consents;

  void SetUp() override {
    m.platform = targets::TargetPlatform::Windows;
    m.env = {{"PATH", (m / "bin").string()},
             {"USERPROFILE", (m / "home").string()},
             {"LOCALAPPDATA", (m / "local").string()}};
    m.folder("bin");
    // These files make the clients count as installed: with the Chatbox folder removed, the open
    // answers "not_installed".
    m.file("local/Programs/Chatbox/Chatbox.exe");
    m.file("local/Programs/Cherry Studio/Cherry Studio.exe");
    // The default answer. A test that needs another calls sidecar() again, which writes the script
    // anew.
    sidecar(print(credential("sk-relay-1", R"([{"id":"gpt-5.2","supported_endpoint_types":["openai"]}])")));
  }
  // The text stands in single quotes for the shell, so backslashes pass unchanged but it must not
  // contain a single quote. The line feed at the end is like the CLI's.
  static std::string print(const std::string& text) { return "printf '%s\\n' '" + text + "'"; }
  void sidecar(const std::string& body) {
    // Every run appends its arguments as one line to a file beside the script before the body
    // acts. A missing file therefore means that the sidecar never ran, and two runs would leave
    // two lines.
    app.program = writeScript(m.folder("app") / "tollvane-sidecar", "echo \"$*\" >> \"$0.args\"; " + body);
  }
  std::string args() { return m.read("app/tollvane-sidecar.args"); }
  std::string token(ProviderImportClient c) {
    return create_import_consent(consents, c, std::chrono::steady_clock::now())->token;
  }
  // Returns "" for success or the error code, so a test can compare either in one line.
  std::string open(ProviderImportClient c, const std::string& tok) {
    auto r = provider_import_open(app, consents, m.host(), c, tok);
    return r ? "" : codeOf(r);
  }
};

TEST_F(ImportOpen, ChatboxAsksForModelsAndOpensItsLink) {
  EXPECT_EQ(open(kChatbox, token(kChatbox)), "");
  // Equality with the whole file shows that the sidecar ran once and with just these words.
  EXPECT_EQ(args(), "auth credential --format=json --include-models\n");
  ASSERT_EQ(m.opened->size(), 1u);
  const ojson config = chatbox_config(m.opened->at(0));
  // The credential has "/v1/", so the slash was dropped on the way into the link.
  EXPECT_EQ(config["settings"]["apiHost"], "https://relay.example.com/v1");
  EXPECT_EQ(config["settings"]["models"][0]["modelId"], "gpt-5.2");
}

TEST_F(ImportOpen, CherryStudioAsksWithoutModels) {
  EXPECT_EQ(open(kCherry, token(kCherry)), "");
  EXPECT_EQ(args(), "auth credential --format=json\n");
  ASSERT_EQ(m.opened->size(), 1u);
  // rfind from position 0 finds the prefix at the very start or not at all.
  EXPECT_EQ(m.opened->at(0).rfind("cherrystudio://providers/api-keys?v=1&data=", 0), 0u);
}

TEST_F(ImportOpen, ConsentIsCheckedFirstAndUsedUp) {
  const auto t = token(kChatbox);
  // A token belongs to the client it was made for. The failed try uses it up, so on the next line
  // even the right client is refused.
  EXPECT_EQ(open(kCherry, t), "consent_required");
  EXPECT_EQ(open(kChatbox, t), "consent_required");
  EXPECT_EQ(open(kChatbox, "not-a-token"), "consent_required");
  EXPECT_FALSE(fs::exists(m / "app/tollvane-sidecar.args"));  // nothing ran
  const auto used = token(kChatbox);
  EXPECT_EQ(open(kChatbox, used), "");
  EXPECT_EQ(open(kChatbox, used), "consent_required");
  // An expired one.
  auto old = create_import_consent(consents, kCherry, std::chrono::steady_clock::now() - std::chrono::seconds(61));
  // A token made 61 seconds ago is past its time, and the answer differs from the one for a token
  // that is unknown or used.
  EXPECT_EQ(open(kCherry, old->token), "consent_expired");
}

TEST_F(ImportOpen, NotInstalledConsumesTheTokenAndRunsNothing) {
  fs::remove_all(m / "local/Programs/Chatbox");
  const auto t = token(kChatbox);
  // The order is consent, then installation, then sidecar: the token is spent by now, but no
  // credential has been asked for.
  EXPECT_EQ(open(kChatbox, t), "not_installed");
  EXPECT_FALSE(fs::exists(m / "app/tollvane-sidecar.args"));
  // The client is put back so that the next refusal can come just from the spent token.
  m.file("local/Programs/Chatbox/Chatbox.exe");
  EXPECT_EQ(open(kChatbox, t), "consent_required");
}

TEST_F(ImportOpen, SidecarAndOpenerOutcomes) {
  struct Case {
    std::string name, script;
    ProviderImportClient client;
    std::string code;
  };
  const std::string big = credential(
      "sk-relay-1", "[" + [] {
        std::string s;
        for (int i = 0; i < 1500; ++i)
          s += std::string(i ? "," : "") + R"({"id":"model-)" + std::to_string(i) +
               R"(-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx","supported_endpoint_types":["openai"]})";
        return s;
      }() + "]");
  // Nearly 100 bytes for each of 1,500 models. The last two cases need a size that is still read
  // in full for Chatbox, which asks for models, and is over the limit for Cherry Studio, which
  // does not.
  ASSERT_GT(big.size(), 100000u);
  // The exit status is looked at before the output: a valid credential with exit 1 still means
  // signed out, and so does an end by a signal. The long list succeeds for Chatbox because the
  // link drops models until it fits.
  const Case cases[] = {
      {"signed out", "echo 'not signed in' >&2; exit 1", kChatbox, "not_signed_in"},
      {"a credential with exit 1", print(credential()) + "; exit 1", kCherry, "not_signed_in"},
      {"killed", "kill -9 $$", kCherry, "not_signed_in"},
      {"not JSON", "echo hello", kChatbox, "invalid_protocol"},
      {"version 2", print(R"({"version":2,"base_url":"https://r.example/v1","api_key":"k"})"), kCherry,
       "invalid_protocol"},
      {"null endpoint types", print(credential("k", R"([{"id":"m","supported_endpoint_types":null}])")), kChatbox,
       "invalid_protocol"},
      {"a long model list for Chatbox", print(big), kChatbox, ""},
      {"the same output over Cherry Studio's cap", print(big), kCherry, "invalid_protocol"},
  };
  for (const auto& c : cases) {
    // The script is replaced for each case, and the open gets a fresh token because one works just
    // once.
    sidecar(c.script);
    EXPECT_EQ(open(c.client, token(c.client)), c.code) << c.name;
  }
  // Having no sidecar program at all has a code of its own, distinct from one that ran and failed.
  app.program.reset();
  EXPECT_EQ(open(kCherry, token(kCherry)), "sidecar_missing");
  // The case with the long list opened a link, so the record is emptied to let the last count
  // cover one attempt.
  m.opened->clear();
  sidecar(print(credential()));
  m.openFails = true;
  EXPECT_EQ(open(kCherry, token(kCherry)), "launch_failed");
  // The link was handed to the opener and recorded before the failure came back, and it was not
  // tried a second time.
  EXPECT_EQ(m.opened->size(), 1u);
}

TEST_F(ImportOpen, ThroughTheDispatcher) {
  // The dispatcher works on these states and not on the fixture's consents, so the tokens have to
  // come from its own create command.
  ManagedStates states;
  testing::InlineRuntime runtime;
  // Services takes the address of this copy, so it must live as long as the dispatcher.
  const auto host = m.host();
  Dispatcher dispatcher{Services{&app, &states, &runtime, &host}};
  auto call = [&](const std::string& name, ojson a) {
    // got is read as soon as invoke_handler returns, so the answer has to arrive within the call.
    // That is why the inline runtime is used.
    Answer got;
    dispatcher.invoke_handler(Call{name, std::move(a), "main", [&](Answer x) { got = std::move(x); }, {}});
    return got;
  };
  auto consent = call("provider_import_consent_create", {{"client", "cherry_studio"}});
  ASSERT_TRUE(consent.ok);
  const std::string t = consent.value["token"];
  auto wrongClient = call("provider_import_open", {{"client", "chatbox"}, {"consentToken", t}});
  // A failure of the command is an object with a code, which the page can tell apart from the
  // plain text at the end of this test.
  EXPECT_EQ(wrongClient.value.dump(), R"({"code":"consent_required"})");

  // The first token was spent by the wrong client, so a new one is needed.
  consent = call("provider_import_consent_create", {{"client", "cherry_studio"}});
  auto ok = call("provider_import_open", {{"client", "cherry_studio"}, {"consentToken", consent.value["token"]}});
  EXPECT_TRUE(ok.ok) << ok.value.dump();
  EXPECT_TRUE(ok.value.is_null());
  EXPECT_EQ(m.opened->size(), 1u);
  auto again = call("provider_import_open", {{"client", "cherry_studio"}, {"consentToken", consent.value["token"]}});
  EXPECT_EQ(again.value.dump(), R"({"code":"consent_required"})");
  // Arguments that cannot be read are answered with a text and no code: here a client name that
  // does not exist, and below a missing consentToken.
  EXPECT_TRUE(call("provider_import_open", {{"client", "cherry"}, {"consentToken", "x"}}).value.is_string());
  EXPECT_TRUE(call("provider_import_open", {{"client", "chatbox"}}).value.is_string());
}

}  // namespace
}  // namespace tollvane::desktop::handoff
