// The web-URL reader against Node's URL on a generated corpus: every input
// that Node reads as an http(s) URL must come out with the same href, and
// every input that Node refuses must be refused.
#include <gtest/gtest.h>

#include <set>

#include "base/json.h"
#include "base/platform/process.h"
#include "base/url_web.h"

namespace tollvane::base {
namespace {

std::vector<std::string> corpus() {
  const std::vector<std::string> hosts = {"example.com",
                                          "EXAMPLE.Com",
                                          "127.0.0.1",
                                          "127.1",
                                          "0x7f.1",
                                          "0177.0.0.1",
                                          "2130706433",
                                          "0x7F000001",
                                          "1.2.3",
                                          "1.2.3.4.",
                                          "256.1.1.1",
                                          "1.2.3.4.5",
                                          "08.1.1.1",
                                          "0x.0x.0",
                                          "foo.0x",
                                          "0xg.com",
                                          "1.0x100",
                                          "4294967295",
                                          "4294967296",
                                          "[::1]",
                                          "[0:0:0:0:0:0:0:1]",
                                          "[::ffff:127.0.0.1]",
                                          "[1::]",
                                          "[1:0:0:2::3]",
                                          "[::1:2:3:4:5:6:7]",
                                          "[1:2:3:4:5:6:7:8:9]",
                                          "[1:2::3::4]",
                                          "[::1.2.3]",
                                          "[ABCD::EF]",
                                          "[1:2:3:4:5:6:1.2.3.4]",
                                          "[::",
                                          "b\xC3\xBC"
                                          "cher.de",
                                          "\xC3\x89XAMPLE.com",
                                          "xn--bcher-kva.de",
                                          "fa\xC3\x9F.de",
                                          "\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95",
                                          "\xEF\xBC\xA1\xEF\xBD\x82\xEF\xBD\x83.com",
                                          "a%2Eb",
                                          "%41.com",
                                          "exa mple",
                                          "a\tb.com",
                                          "a\nb.com",
                                          "a<b",
                                          "a^b",
                                          "a|b",
                                          "a%b",
                                          "a%zzb",
                                          "%00x",
                                          "local_host",
                                          "a..b",
                                          ".",
                                          "xn--a",
                                          "localhost",
                                          "LOCALHOST.",
                                          "a\xE3\x80\x82"
                                          "b"};
  const std::vector<std::string> prefixes = {"http://",     "HTTPS://", "http:\\\\", "http:",  "http:///",
                                             " \t http://", "https:/",  "hTtP:/\\/", "ftp://", "http//"};
  const std::vector<std::string> userinfos = {"user@", "user:pa ss@", "a@b@", ":@", "@", "us%er:p@ss:w@"};
  const std::vector<std::string> ports = {":80", ":443", ":8080", ":0080", ":65535", ":65536", ":", ":x", ":1:2"};
  const std::vector<std::string> paths = {"/",
                                          "/a/b/",
                                          "/a/./b/../c",
                                          "\\a\\b",
                                          "/%2e/x",
                                          "/a/%2E%2e/b",
                                          "/\xC3\xA4 \xC3\xB6",
                                          "/a\nb\t/c\r",
                                          "/{x}^`|\"<>",
                                          "/..",
                                          "/./",
                                          "/a/..",
                                          "/a/.%2E",
                                          "/%zz%41",
                                          "/a?",
                                          "/a?b=c d'\"<>`#f",
                                          "?q=\xC3\xA9#fr ag`<>",
                                          "#",
                                          "/a#b#c?d",
                                          "/x/;y=z/@:$&+,"};
  std::vector<std::string> out;
  for (const auto& h : hosts) {
    for (const auto& p : prefixes) out.push_back(p + h);
    for (const auto& u : userinfos) out.push_back("http://" + u + h + "/");
    for (const auto& po : ports) out.push_back("https://" + h + po + "/x");
    for (const auto& pa : paths) out.push_back("http://" + h + pa);
    out.push_back("  http://" + h + "/a  \x01");
  }
  for (const auto& pa : paths) out.push_back("https://user:pw@example.com:8443" + pa);
  return out;
}

TEST(WebURLAgainstNode, SameHrefOrSameRefusal) {
  auto node = platform::lookPath("node");
  if (!node) {
    GTEST_SKIP() << "node is not installed";
  }
  auto inputs = corpus();
  std::string lines;
  for (const auto& in : inputs) lines += ojson(in).dump() + "\n";
  const std::string script = R"(
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter(Boolean);
for (const l of lines) {
  let out = null;
  try { const u = new URL(JSON.parse(l)); if (u.protocol === 'http:' || u.protocol === 'https:') out = u.href; } catch {}
  console.log(JSON.stringify(out));
})";
  platform::SpawnOptions opt;
  opt.argv = {node->string(), "-e", script};
  auto run = platform::run(opt, std::chrono::seconds(60), lines);
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_EQ(run->status.code, 0) << run->err;
  std::vector<std::string> answers;
  std::size_t start = 0;
  for (;;) {
    auto nl = run->out.find('\n', start);
    if (nl == std::string::npos) break;
    answers.push_back(run->out.substr(start, nl - start));
    start = nl + 1;
  }
  ASSERT_EQ(answers.size(), inputs.size());
  int compared = 0, refused = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto expected = ojson::parse(answers[i]);
    auto ours = parseWebURL(inputs[i]);
    if (expected.is_null()) {
      ++refused;
      EXPECT_FALSE(ours) << "input " << ojson(inputs[i]).dump() << " gave " << (ours ? ours->href() : "");
    } else {
      ++compared;
      EXPECT_TRUE(ours) << "input " << ojson(inputs[i]).dump() << " refused: " << ours.error().message()
                        << "; node: " << expected.get<std::string>();
      if (ours) {
        EXPECT_EQ(ours->href(), expected.get<std::string>()) << "input " << ojson(inputs[i]).dump();
      }
    }
  }
  RecordProperty("compared", compared);
  RecordProperty("refused", refused);
  EXPECT_GT(compared, 500);
  EXPECT_GT(refused, 100);
}

TEST(FormURLEncodedAgainstNode, SamePairs) {
  auto node = platform::lookPath("node");
  if (!node) {
    GTEST_SKIP() << "node is not installed";
  }
  // Decoded texts stay valid UTF-8 here: Node's strings would replace a
  // stray byte where the reader keeps it.
  const std::vector<std::string> inputs = {
      "",      "nonce=abc", "a=1&b=2",      "&&a=1&&",   "a",       "=",          "=x",
      "a=&b",  "a==b",      "a=b=c",        "a+b=c+d",   "%61=%62", "%4e%4F=%7e", "x=%",
      "x=%4",  "x=%zz",     "x=%%41",       "x=%2B+%20", "x=a;b",   "x=%C3%A9",   "\xC3\xA9=\xE4\xB8\xAD",
      "x=a#b", "x=1&x=2",   "nonce=%61%61", "a=%41%4",   "+=+",     "%26=%3D",    "x=%0A%00y"};
  std::string lines;
  for (const auto& in : inputs) lines += ojson(in).dump() + "\n";
  const std::string script = R"(
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter((l) => l !== '');
for (const l of lines) console.log(JSON.stringify([...new URLSearchParams(JSON.parse(l))]));)";
  platform::SpawnOptions opt;
  opt.argv = {node->string(), "-e", script};
  auto run = platform::run(opt, std::chrono::seconds(60), lines);
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_EQ(run->status.code, 0) << run->err;
  std::size_t start = 0;
  for (const auto& in : inputs) {
    const auto nl = run->out.find('\n', start);
    ASSERT_NE(nl, std::string::npos);
    const auto expected = ojson::parse(run->out.substr(start, nl - start));
    start = nl + 1;
    ojson ours = ojson::array();
    for (const auto& [name, value] : parseFormURLEncoded(in)) ours.push_back(ojson::array({name, value}));
    EXPECT_EQ(ours.dump(), expected.dump()) << "input " << ojson(in).dump();
  }
}

}  // namespace
}  // namespace tollvane::base
