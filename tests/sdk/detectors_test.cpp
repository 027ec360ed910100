#include "sdk/sanitizer/detector.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tollvane::sanitizer {
namespace {

// Key material is assembled here so that no real-looking key sits in the tree.
std::string rep(char c, std::size_t n) { return std::string(n, c); }
std::string alnum(std::size_t n) {
  static const std::string chars = "Ab3dE5gH7jK9mN1pQ2sT4vW6yZ8";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += chars[i % chars.size()];
  return s;
}

struct Case {
  const char* what;
  std::string text;
  // Expected matches as (detector, matched text); empty = nothing found.
  std::vector<std::pair<std::string, std::string>> want;
};

std::vector<std::pair<std::string, std::string>> found(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& m : Scan(text, AllBuiltinDetectors())) {
    EXPECT_EQ(text.substr(static_cast<std::size_t>(m.Start), static_cast<std::size_t>(m.End - m.Start)), m.Value);
    out.emplace_back(m.DetectorName, m.Value);
  }
  return out;
}

TEST(Detectors, PrefixesAndLengthsOfEachBuiltin) {
  const std::string ant = "sk-ant-api03-" + alnum(24);
  const std::string proj = "sk-proj-" + alnum(40);
  const std::string svc = "sk-svcacct-" + alnum(30);
  const std::string pem =
      "-----BEGIN RSA PRIVATE KEY-----\nMIIEow" + alnum(40) + "\n" + alnum(40) + "==\n-----END RSA PRIVATE KEY-----";
  const std::vector<Case> cases = {
      {"anthropic", "key: " + ant + " end", {{"anthropic_key", ant}}},
      {"anthropic prefix with 19 chars falls to openai",
       "sk-ant-" + alnum(19),
       {{"openai_key", "sk-ant-" + alnum(19)}}},
      {"openai plain", "x=sk-" + alnum(20), {{"openai_key", "sk-" + alnum(20)}}},
      {"openai project variant", proj, {{"openai_key", proj}}},
      {"openai service account", svc, {{"openai_key", svc}}},
      {"openai too short", "sk-" + alnum(19), {}},
      {"openai upper-case prefix", "SK-" + alnum(30), {}},
      {"groq", "gsk_" + alnum(20), {{"groq_key", "gsk_" + alnum(20)}}},
      {"groq glued on the left", "xgsk_" + alnum(20), {}},
      {"groq too short", "gsk_" + alnum(19), {}},
      {"google 35", "AIza" + alnum(35), {{"google_api_key", "AIza" + alnum(35)}}},
      {"google 34", "AIza" + alnum(34), {}},
      {"google 36", "AIza" + alnum(36), {}},
      {"github ghp", "ghp_" + alnum(36), {{"github_token", "ghp_" + alnum(36)}}},
      {"github gho", "gho_" + alnum(40), {{"github_token", "gho_" + alnum(40)}}},
      {"github ghu", "ghu_" + alnum(36), {{"github_token", "ghu_" + alnum(36)}}},
      {"github ghs", "ghs_" + alnum(36), {{"github_token", "ghs_" + alnum(36)}}},
      {"github ghr", "ghr_" + alnum(36), {{"github_token", "ghr_" + alnum(36)}}},
      {"github 35", "ghp_" + alnum(35), {}},
      {"github unknown type", "ghx_" + alnum(36), {}},
      {"github fine-grained",
       "github_pat_11A" + alnum(30) + "_" + alnum(30),
       {{"github_token", "github_pat_11A" + alnum(30) + "_" + alnum(30)}}},
      {"github fine-grained short", "github_pat_" + alnum(59), {}},
      {"slack bot", "xoxb-1234-" + alnum(10), {{"slack_token", "xoxb-1234-" + alnum(10)}}},
      {"slack app", "xoxa-" + alnum(10), {{"slack_token", "xoxa-" + alnum(10)}}},
      {"slack user", "xoxp-" + alnum(12), {{"slack_token", "xoxp-" + alnum(12)}}},
      {"slack refresh", "xoxr-" + alnum(10), {{"slack_token", "xoxr-" + alnum(10)}}},
      {"slack s", "xoxs-" + alnum(10), {{"slack_token", "xoxs-" + alnum(10)}}},
      {"slack too short", "xoxb-" + alnum(9), {}},
      {"stripe live secret", "sk_live_" + alnum(24), {{"stripe_key", "sk_live_" + alnum(24)}}},
      {"stripe test restricted", "rk_test_" + alnum(20), {{"stripe_key", "rk_test_" + alnum(20)}}},
      {"stripe publishable is no secret", "pk_live_" + alnum(24), {}},
      {"aws AKIA", "id AKIA" + rep('Q', 16) + ".", {{"aws_access_key", "AKIA" + rep('Q', 16)}}},
      {"aws ASIA", "ASIA" + rep('7', 16), {{"aws_access_key", "ASIA" + rep('7', 16)}}},
      {"aws AROA", "AROA" + rep('Z', 16), {{"aws_access_key", "AROA" + rep('Z', 16)}}},
      {"aws 15", "AKIA" + rep('Q', 15), {}},
      {"aws 17", "AKIA" + rep('Q', 17), {}},
      {"aws glued left", "xAKIA" + rep('Q', 16), {}},
      {"aws glued right", "AKIA" + rep('Q', 16) + "9", {}},
      {"aws lower case", "AKIA" + rep('q', 16), {}},
      {"pem block", "before\n" + pem + "\nafter\n-----END RSA PRIVATE KEY-----", {{"pem_private_key", pem}}},
      {"pem without end", "-----BEGIN PRIVATE KEY-----\nabc", {}},
      {"huggingface", "hf_" + alnum(34), {{"huggingface_key", "hf_" + alnum(34)}}},
      {"huggingface short", "hf_" + alnum(19), {}},
      {"replicate", "r8_" + alnum(20), {{"replicate_key", "r8_" + alnum(20)}}},
      {"replicate glued", "r8_" + alnum(20) + "_", {}},
      {"plain prose", "the quick brown fox jumps over the lazy dog 1234", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.text), c.want) << c.what;
}

// Keys where real text puts them: right after the escapes of a URL or of
// JSON text quoted in a string, with a last character that is no word
// character, and a private key whose end line was cut off.
TEST(Detectors, KeysAtTheEdgesRealTextGivesThem) {
  const std::string aws = "AKIA" + rep('Q', 16);
  const std::string gh = "ghp_" + alnum(36);
  const std::string googleDash = "AIza" + alnum(34) + "-";
  const std::string googleUnder = "AIza" + alnum(34) + "_";
  const std::string line = alnum(64);
  const std::string cut = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + line + "\n" + line + "\n" + alnum(20);
  const std::string cutEscaped = "-----BEGIN RSA PRIVATE KEY-----\\n" + line + "\\n" + alnum(10) + "==";
  const std::string encrypted =
      "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,0A1B\n\n" + line + "\n" + line;
  const std::vector<Case> cases = {
      {"aws after a percent-escape", "key%3D" + aws + "%26x=1", {{"aws_access_key", aws}}},
      {"aws after a quoted line feed", "{\\\"a\\\":1}\\n" + aws, {{"aws_access_key", aws}}},
      {"aws after a quoted tab", "k:\\t" + aws, {{"aws_access_key", aws}}},
      {"aws after a unicode escape", "key\\u003d" + aws, {{"aws_access_key", aws}}},
      {"github after a percent-escaped quote", "%22" + gh + "%22", {{"github_token", gh}}},
      {"github after a quoted line feed", "TOKEN:\\n" + gh, {{"github_token", gh}}},
      {"google ending in - at the end", "key=" + googleDash, {{"google_api_key", googleDash}}},
      {"google ending in - before a quote", "\"" + googleDash + "\"", {{"google_api_key", googleDash}}},
      {"google ending in - before a blank", googleDash + " next", {{"google_api_key", googleDash}}},
      {"google ending in _ at the end", googleUnder, {{"google_api_key", googleUnder}}},
      {"google after a percent-escape, ending in -", "k%3D" + googleDash, {{"google_api_key", googleDash}}},
      {"a private key cut short", "$ head id_rsa\n" + cut + "\n\nThat is all.", {{"pem_private_key", cut}}},
      {"a private key cut short, lines as quoted escapes",
       "\"" + cutEscaped + "\\n\"",
       {{"pem_private_key", cutEscaped}}},
      {"an encrypted private key cut short", encrypted, {{"pem_private_key", encrypted}}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.text), c.want) << c.what;
}

// Text that looks close to a key but is none stays as it is: words, hashes,
// identifiers, encoded images, key names and prose about keys.
TEST(Detectors, NearMissesAreNoSecrets) {
  const std::string nearMisses[] = {
      "The quick brown fox jumps over the lazy dog.",
      "commit e83c5163316f89bfbde7d9ab23ca2e25604af290",
      "sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
      "id f47ac10b-58cc-4372-a567-0e02b2c3d479",
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
      "data:image/"
      "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
      "GITHUB_TOKEN=${GITHUB_TOKEN} AWS_ACCESS_KEY_ID=$AWS_ACCESS_KEY_ID OPENAI_API_KEY=<your key>",
      "ghp_ is the prefix of a GitHub token; sk- of an OpenAI key; AKIA of an AWS key id",
      "A key file begins with -----BEGIN RSA PRIVATE KEY----- on its first line.",
      "-----BEGIN RSA PRIVATE KEY-----\nabc",
      "-----BEGIN PUBLIC KEY-----\n" + alnum(64) + "\n" + alnum(64) + "\n-----END PUBLIC KEY-----",
      "MAKIAIOSFODNN7EXAMPLE AKIAIOSFODNN7EXAMPL 50%AKIAIOSFODNN7EXAMPLEX",
      "shelf_life_extension_program gr8_results_for_everyone_today",
      "AIzaSy" + alnum(30) + " AIza" + alnum(36),
      "xoxb-12345 ghp_" + alnum(20) + " r8_short hf_short",
      "order 1234 5678 9012 3456, phone +86 138 0013 8000, id 11010519491231002Y",
      "https://example.com/search?q=AKIA%20key&page=2",
      "C:\\\\Users\\\\me\\\\AKIA_notes.txt",
      // Ids, timestamps, hashes and UUIDs beside escapes, sums and numbers
      // glued to a word.
      "{\\\"id\\\":\\\"12345678901234567890\\\"}\\n1722470400000\\t4111111111111112\\r\\n110105194912310021",
      "\\u00a0f47ac10b-58cc-4372-a567-0e02b2c3d479 %209f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
      "ts%3D2024061512000000 n%3D41111111111111111111 %20411111111111 \\u002012345678901",
      "sum=19+20+21+22+23+24+25 1+2+3+4+5+6+7+8+9+10+11+12+13 q=4111+1111+1111+1112 v=4111+1111+11",
      "id_4111111111111111 x4111111111111111 \\y4111111111111111 %zz4111111111111111",
  };
  for (const std::string& text : nearMisses) {
    EXPECT_EQ(found(text), (std::vector<std::pair<std::string, std::string>>{})) << text;
  }
}

TEST(Detectors, OptInNumbersPassTheirChecks) {
  const std::vector<Case> cases = {
      {"card plain", "pay 4111111111111111 now", {{"luhn_credit_card", "4111111111111111"}}},
      {"card spaced", "4111 1111 1111 1111", {{"luhn_credit_card", "4111 1111 1111 1111"}}},
      {"card hyphens", "4111-1111-1111-1111", {{"luhn_credit_card", "4111-1111-1111-1111"}}},
      {"card 15 digits", "378282246310005", {{"luhn_credit_card", "378282246310005"}}},
      {"card failing luhn", "4111 1111 1111 1112", {}},
      {"twelve digits", "411111111111", {}},
      {"twenty digits", "41111111111111111111", {}},
      {"id upper X", "ID 11010519491231002X.", {{"chinese_id", "11010519491231002X"}}},
      {"id lower x", "11010519491231002x", {{"chinese_id", "11010519491231002x"}}},
      {"id digit check", "440304199001011233", {{"chinese_id", "440304199001011233"}}},
      {"id wrong check", "11010519491231002Y 110105194912310021", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.text), c.want) << c.what;
}

// Numbers where real text gives them: right after an escape written out
// (a pasted JSON log, a code string, a URL), where no word boundary lies
// before them, and a card whose blanks a form or a URL encoded.
TEST(Detectors, NumbersAtTheEdgesRealTextGivesThem) {
  const std::string card = "4111111111111111";
  const std::string id = "11010519491231002X";
  const std::vector<Case> cases = {
      {"card after a quoted line feed", "{\\\"a\\\":1}\\n" + card, {{"luhn_credit_card", card}}},
      {"card after a quoted tab", "card:\\t" + card + "\\t", {{"luhn_credit_card", card}}},
      {"card after a quoted CR LF", "x\\r\\n" + card, {{"luhn_credit_card", card}}},
      {"card after a quoted quote", "\\\"" + card + "\\\"", {{"luhn_credit_card", card}}},
      {"card after a unicode escape", "card\\u00a0" + card, {{"luhn_credit_card", card}}},
      {"card after a percent-escaped blank", "q=%20" + card, {{"luhn_credit_card", card}}},
      {"card after a percent-escaped =", "card%3D" + card + "%26", {{"luhn_credit_card", card}}},
      {"spaced card after a line feed", "\\n4111 1111 1111 1111", {{"luhn_credit_card", "4111 1111 1111 1111"}}},
      {"dashed card after %3D", "%3D4111-1111-1111-1111", {{"luhn_credit_card", "4111-1111-1111-1111"}}},
      {"id after a line feed", "\\n" + id + "\\n", {{"chinese_id", id}}},
      {"id after %20", "%20" + id, {{"chinese_id", id}}},
      {"id after a unicode escape", "\\u3000" + id, {{"chinese_id", id}}},
      {"form-encoded card", "card=4111+1111+1111+1111&x=1", {{"luhn_credit_card", "4111+1111+1111+1111"}}},
      {"form-encoded card after %3D", "q=c%3D4111+1111+1111+1111", {{"luhn_credit_card", "4111+1111+1111+1111"}}},
      {"form-encoded 15-digit card", "c=3782+822463+10005", {{"luhn_credit_card", "3782+822463+10005"}}},
      {"URL-encoded spaced card", "c=4111%201111%201111%201111", {{"luhn_credit_card", "4111%201111%201111%201111"}}},
      {"two cards, one after an escape", card + "\\n" + card, {{"luhn_credit_card", card}, {"luhn_credit_card", card}}},
      // The escape's digits with the card pass too: the longer number is
      // masked, the card with it.
      {"card whose escape's digits pass with it", "%91" + card, {{"luhn_credit_card", "91" + card}}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.text), c.want) << c.what;
}

TEST(Detectors, Validators) {
  struct V {
    std::string text;
    bool luhn;
  };
  for (const auto& v : std::vector<V>{{"4111111111111111", true},
                                      {"4111 1111-1111 1111", true},
                                      {"4111111111111112", false},
                                      {"4111+1111+1111+1111", true},
                                      {"4111%201111%201111%201111", true},
                                      {"4111%201111%201111%201112", false},
                                      {"4111%2x1111%201111%201111", false},
                                      {"4111a111111111111", false},
                                      {"000000000000", false},           // 12 digits
                                      {"0000000000000", true},           // 13
                                      {"0000000000000000000", true},     // 19
                                      {"00000000000000000000", false}})  // 20
    EXPECT_EQ(luhnValid(v.text), v.luhn) << v.text;
  EXPECT_TRUE(chineseIDValid("11010519491231002X"));
  EXPECT_TRUE(chineseIDValid("11010119900307803x"));
  EXPECT_FALSE(chineseIDValid("11010519491231002"));
  EXPECT_FALSE(chineseIDValid("1101051949123100X2"));
  EXPECT_FALSE(chineseIDValid("11010519491231002XX"));
}

TEST(Detectors, NamesAndDescriptions) {
  const auto& names = AllBuiltinNames();
  ASSERT_EQ(names.size(), 13u);
  EXPECT_EQ(names[0], "anthropic_key");
  EXPECT_EQ(names[11], "luhn_credit_card");
  EXPECT_EQ(names[12], "chinese_id");
  auto builtins = BuiltinDetectors();
  ASSERT_EQ(builtins.size(), 11u);
  for (std::size_t i = 0; i < builtins.size(); ++i) EXPECT_EQ(builtins[i]->Name(), names[i]);
  EXPECT_NE(builtins[0].get(), BuiltinDetectors()[0].get()) << "new objects on every call";
  for (const auto& n : names) EXPECT_TRUE(DetectorDescriptions().contains(n)) << n;
  EXPECT_EQ(DetectorDescriptions().at("pem_private_key"), "PEM-encoded private key block");
  EXPECT_EQ(numericDetectorNames(), (std::set<std::string, std::less<>>{"luhn_credit_card", "chinese_id"}));
}

Detectors custom(std::vector<std::pair<std::string, std::string>> pats) {
  Detectors d;
  for (auto& [name, re] : pats) d.push_back(std::make_shared<RegexDetector>(name, *CompilePattern(re)));
  return d;
}

std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> ranges(const std::vector<Match>& ms) {
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> out;
  for (const auto& m : ms) out.emplace_back(m.Start, m.End, m.DetectorName);
  return out;
}

TEST(Scan, OrderRule) {
  using R = std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>;
  struct OrderCase {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, std::string>> detectors;
    R want;
  };
  const std::vector<OrderCase> cases = {
      {"longest wins over an earlier detector", "abcdef", {{"short", "abc"}, {"long", "abcdef"}}, {{0, 6, "long"}}},
      {"equal length: earliest start wins", "abcd", {{"late", "bcd"}, {"early", "abc"}}, {{0, 3, "early"}}},
      {"same range: earlier detector wins", "abc", {{"first", "abc"}, {"second", "a.c"}}, {{0, 3, "first"}}},
      {"non-overlapping kept, sorted by start",
       "aa bb cc",
       {{"c", "cc"}, {"a", "aa"}, {"b", "bb"}},
       {{0, 2, "a"}, {3, 5, "b"}, {6, 8, "c"}}},
      {"touching ranges do not overlap", "abcd", {{"x", "ab"}, {"y", "cd"}}, {{0, 2, "x"}, {2, 4, "y"}}},
      {"a loser between two winners",
       "aaaXbbbb",
       {{"mid", "aXb"}, {"a", "aaa"}, {"b", "bbbb"}},
       {{0, 3, "a"}, {4, 8, "b"}}},
      {"empty matches are not reported", "ab", {{"empty", "x*"}}, {}},
      {"successive matches of one detector", "k1 k2 k3", {{"k", "k[0-9]"}}, {{0, 2, "k"}, {3, 5, "k"}, {6, 8, "k"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ranges(Scan(c.text, custom(c.detectors))), c.want) << c.what;
}

TEST(Scan, AnthropicKeyIsReportedOnceByItsOwnName) {
  const std::string key = "sk-ant-" + alnum(30);
  auto ms = Scan("k=" + key, BuiltinDetectors());
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].DetectorName, "anthropic_key");
  EXPECT_EQ(ms[0].Start, 2);
  EXPECT_EQ(ms[0].End, static_cast<std::int64_t>(2 + key.size()));
}

// Hides a detector from Scan's shared first pass, so that it runs on its own.
class Unshared final : public Detector {
 public:
  explicit Unshared(DetectorPtr d) : d_(std::move(d)) {}
  std::vector<Match> Find(std::string_view text) const override { return d_->Find(text); }
  const std::string& Name() const override { return d_->Name(); }

 private:
  DetectorPtr d_;
};

TEST(Scan, SharedFirstPassFindsWhatEachDetectorFindsAlone) {
  Detectors alone;
  for (const auto& d : AllBuiltinDetectors()) alone.push_back(std::make_shared<Unshared>(d));
  const std::vector<std::string> texts = {
      "",
      "plain",
      "sk-ant-" + alnum(30) + " 4111 1111 1111 1111 AKIA" + rep('Q', 16),
      "-----BEGIN PRIVATE KEY-----\n\xff\xfe\n-----END PRIVATE KEY-----",
      "11010519491231002X ghp_" + alnum(36),
      "xoxp-" + alnum(10) + "\x80hf_" + alnum(20) + " r8_" + alnum(20) + " rk_live_" + alnum(20),
      "AIza" + alnum(35) + " gsk_" + alnum(20) + " github_pat_" + alnum(60),
      "\\n4111111111111111%3D11010519491231002X c=4111+1111+1111+1111 %914111111111111111"};
  for (const auto& t : texts) EXPECT_EQ(Scan(t, AllBuiltinDetectors()), Scan(t, alone)) << t;
}

// A piece of a scanned text is scanned again from the text's own list of
// prefix places: every piece of these texts (every start and end) gives what
// a scan of the piece alone gives, with and without the opt-in detectors.
// The texts put keys against each other, so that pieces cut prefixes, shorten
// matches that lost to longer ones, and turn neighbours into word boundaries.
TEST(Scan, APieceOfAScannedTextScansAsThePieceAlone) {
  const std::vector<std::string> texts = {
      "xAKIA" + rep('Q', 16) + "hf_" + alnum(22) + " sk-ant-" + alnum(21) + "-gsk_" + alnum(20),
      "sk_live_" + alnum(20) + "ghp_" + alnum(36) + "xoxb-" + alnum(12) + "_r8_" + alnum(20) + "AIza" + alnum(35),
      "4111 1111 1111 1111 2 11010519491231002X sk-" + alnum(19) +
          "-----BEGIN RSA PRIVATE KEY-----x-----END RSA "
          "PRIVATE KEY-----",
      "\\n4111 1111 1111 1111%2011010519491231002X\\u00a04111+1111+1111+1111",
  };
  for (const Detectors& detectors : {BuiltinDetectors(), AllBuiltinDetectors()}) {
    for (const auto& t : texts) {
      const TextScan whole(t, detectors);
      EXPECT_EQ(whole.matches(), Scan(t, detectors));
      for (std::size_t a = 0; a <= t.size(); ++a) {
        for (std::size_t b = a; b <= t.size(); ++b) {
          const std::string_view piece = std::string_view(t).substr(a, b - a);
          ASSERT_EQ(whole.scanPiece(piece), Scan(piece, detectors)) << t << " [" << a << ", " << b << ")";
        }
      }
    }
  }
}

TEST(Scan, NoDetectorsFindNothing) { EXPECT_TRUE(Scan("sk-" + alnum(40), {}).empty()); }

TEST(Scan, HostileInputStaysLinear) {
  // Inputs that make backtracking engines explode; RE2 goes through each in one pass.
  const std::string text = rep('a', 200000) + "-----BEGIN PRIVATE KEY-----" + rep(' ', 200000) + rep('1', 100000);
  Detectors d = AllBuiltinDetectors();
  d.push_back(std::make_shared<RegexDetector>("nested", *CompilePattern("(a+)+$")));
  EXPECT_TRUE(Scan(text, d).empty());
}

TEST(CompilePattern, RefusedPatternGivesAClearError) {
  auto bad = CompilePattern("(abc");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "error parsing regexp: missing ): (abc");
  // Back-references are outside RE2's linear-time syntax.
  EXPECT_FALSE(CompilePattern(R"((a)\1)").ok());
  EXPECT_TRUE(CompilePattern(R"(tv_[0-9]{8})").ok());
}

}  // namespace
}  // namespace tollvane::sanitizer
