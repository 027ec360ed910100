#include "base/url.h"

#include <gtest/gtest.h>

#include "base/slash_path.h"

namespace tollvane::base {
namespace {

TEST(ParseURL, Parts) {
  auto r = parseURL("https://user:p%40ss@Example.com:8443/a%2Fb/c?x=1&y=%20#frag%20x");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const URL& u = *r;
  EXPECT_EQ(u.scheme, "https");
  EXPECT_TRUE(u.hasUser);
  EXPECT_EQ(u.user, "user");
  EXPECT_EQ(u.password, "p@ss");
  EXPECT_EQ(u.host, "Example.com:8443");
  EXPECT_EQ(u.hostname(), "Example.com");
  EXPECT_EQ(u.port(), "8443");
  EXPECT_EQ(u.path, "/a/b/c");
  EXPECT_EQ(u.escapedPath(), "/a%2Fb/c");  // the escaped slash is kept
  EXPECT_EQ(u.rawQuery, "x=1&y=%20");
  EXPECT_EQ(u.query().get("y"), " ");
  EXPECT_EQ(u.fragment, "frag x");
  EXPECT_EQ(u.requestURI(), "/a%2Fb/c?x=1&y=%20");
  EXPECT_EQ(u.string(), "https://user:p%40ss@Example.com:8443/a%2Fb/c?x=1&y=%20#frag%20x");
  EXPECT_EQ(u.redacted(), "https://user:xxxxx@Example.com:8443/a%2Fb/c?x=1&y=%20#frag%20x");
}

TEST(ParseURL, ShapesRoundTrip) {
  struct Case {
    const char* in;
    const char* hostname;
    const char* port;
    const char* path;
    const char* out;  // string()
  };
  const Case cases[] = {
      {"HTTP://[::1]:8080/", "::1", "8080", "/", "http://[::1]:8080/"},
      {"http://[fe80::1%25en0]/", "fe80::1%en0", "", "/", "http://[fe80::1%25en0]/"},
      {"http://127.0.0.1:/cb", "127.0.0.1", "", "/cb", "http://127.0.0.1:/cb"},
      {"http://example.com", "example.com", "", "", "http://example.com"},
      {"//example.com/x", "example.com", "", "/x", "//example.com/x"},
      {"file:///etc/hosts", "", "", "/etc/hosts", "file:///etc/hosts"},
      {"file:/x", "", "", "/x", "file:/x"},
      {"/relative/p%20ath?q", "", "", "/relative/p ath", "/relative/p%20ath?q"},
      {"http://h?", "h", "", "", "http://h?"},
      {"http://h/?a=1#", "h", "", "/", "http://h/?a=1"},
      {"http://\xe6\x97\xa5.example/", "\xe6\x97\xa5.example", "", "/", "http://%E6%97%A5.example/"},
  };
  for (const auto& c : cases) {
    auto r = parseURL(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    EXPECT_EQ(r->hostname(), c.hostname) << c.in;
    EXPECT_EQ(r->port(), c.port) << c.in;
    EXPECT_EQ(r->path, c.path) << c.in;
    EXPECT_EQ(r->string(), c.out) << c.in;
  }
  auto mail = parseURL("mailto:a@b.example");
  ASSERT_TRUE(mail.ok());
  EXPECT_EQ(mail->opaque, "a@b.example");
  EXPECT_EQ(mail->host, "");
  EXPECT_EQ(mail->string(), "mailto:a@b.example");
  EXPECT_EQ(parseURL("http://example.com")->requestURI(), "/");
  EXPECT_FALSE(parseURL("/x")->isAbs());
  EXPECT_EQ(parseURL("http://u@h/")->redacted(), "http://u@h/");  // no password, nothing to hide
}

TEST(ParseURL, Errors) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
      {"http://h:x/", R"(parse "http://h:x/": invalid port ":x" after host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://a b.com/", R"(parse "http://a b.com/": invalid character " " in host name)"},
      {"http://%41.com/", R"(parse "http://%41.com/": invalid URL escape "%41")"},
      {"http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
      {"http://h/%4", R"(parse "http://h/%4": invalid URL escape "%4")"},
      {"http://h/#%zz", R"(parse "http://h/#%zz": invalid URL escape "%zz")"},
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"http://x\n", R"(parse "http://x\n": net/url: invalid control character in URL)"},
      {"http://us er@h/", R"(parse "http://us er@h/": net/url: invalid userinfo)"},
  };
  for (const auto& [in, want] : cases) {
    auto r = parseURL(in);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error().message(), want);
  }
}

TEST(URLEscape, QueryAndPath) {
  EXPECT_EQ(queryEscape("a b&c=d/é~"), "a+b%26c%3Dd%2F%C3%A9~");
  EXPECT_EQ(pathEscape("a b/c:@&=+$;,?"), "a%20b%2Fc:@&=+$%3B%2C%3F");
  EXPECT_EQ(*queryUnescape("a+b%20c%C3%A9"), "a b cé");
  EXPECT_EQ(*pathUnescape("a+b%2F"), "a+b/");
  EXPECT_EQ(queryUnescape("100%").error().message(), R"(invalid URL escape "%")");
  EXPECT_EQ(pathUnescape("%zz1").error().message(), R"(invalid URL escape "%zz")");
}

TEST(QueryValues, ParseAndEncode) {
  auto q = parseQuery("b=2&a=1&a=0&c&=x&d=%20&&e=a=b");
  ASSERT_TRUE(q.ok()) << q.error().message();
  EXPECT_EQ(q->get("a"), "1");
  EXPECT_EQ(q->all("a"), (std::vector<std::string>{"1", "0"}));
  EXPECT_TRUE(q->has("c"));
  EXPECT_EQ(q->get("c"), "");
  EXPECT_FALSE(q->has("z"));
  EXPECT_EQ(q->get("e"), "a=b");
  EXPECT_EQ(q->encode(), "=x&a=1&a=0&b=2&c=&d=+&e=a%3Db");

  EXPECT_EQ(parseQuery("a=1;b=2").error().message(), "invalid semicolon separator in query");
  EXPECT_EQ(parseQuery("a=%zz").error().message(), R"(invalid URL escape "%zz")");

  // A URL's query() drops only the malformed pairs.
  auto u = parseURL("http://127.0.0.1/callback?code=abc&state=%zz&state2=x%2By");
  ASSERT_TRUE(u.ok());
  QueryValues v = u->query();
  EXPECT_EQ(v.get("code"), "abc");
  EXPECT_FALSE(v.has("state"));
  EXPECT_EQ(v.get("state2"), "x+y");
  QueryValues form = parseQueryLenient("a=1;b&c=%zz&d=x+y&&e");
  EXPECT_EQ(form.pairs(), (std::vector<std::pair<std::string, std::string>>{{"d", "x y"}, {"e", ""}}));

  QueryValues built;
  built.add("redirect_uri", "http://127.0.0.1:5/cb");
  built.add("a", "1");
  built.set("a", "2");
  built.remove("none");
  EXPECT_EQ(built.encode(), "a=2&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcb");
}

}  // namespace
TEST(URL, LoopbackHosts) {
  for (const auto& [host, want] : std::vector<std::pair<std::string, bool>>{{"localhost", true},
                                                                            {"LocalHost", true},
                                                                            {"127.0.0.1", true},
                                                                            {"127.8.9.1", true},
                                                                            {"::1", true},
                                                                            {"0:0:0:0:0:0:0:1", true},
                                                                            {"", false},
                                                                            {"128.0.0.1", false},
                                                                            {"localhost.example", false},
                                                                            {"127.example.com", false},
                                                                            {"127.0.0.1.example.com", false},
                                                                            {"::2", false},
                                                                            {"[::1]", false}}) {
    EXPECT_EQ(isLoopbackHost(host), want) << host;
  }
  // As the HTTP client asks it: the host part of a parsed URL.
  EXPECT_TRUE(isLoopbackHost(parseURL("http://[::1]:8080/x")->hostname()));
  EXPECT_FALSE(isLoopbackHost(parseURL("http://127.example.com:8080/x")->hostname()));
}

// The connector matches routes on cleanPath's result and the sanitizer builds
// its request-path rule on it, so both readings of ".." and of the ends of a
// path are pinned here.
TEST(URL, CleanPath) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"/a//b/", "/a/b"},
      {"/a/./b/../c", "/a/c"},
      {"/../a", "/a"},
      {"/..", "/"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"a/./", "a"},
      {"./", "."},
      {"a/b/../../..", ".."},
  };
  for (auto [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

// Network addresses split as a listener or a dialler reads them; anything that
// is not one host and one port is no pair at all.
TEST(URL, SplitHostPort) {
  struct Case {
    const char* address;
    bool pair;
    const char* host;
    const char* port;
  };
  for (const Case& c : std::vector<Case>{{"127.0.0.1:8080", true, "127.0.0.1", "8080"},
                                         {"localhost:", true, "localhost", ""},
                                         {":443", true, "", "443"},
                                         {"[::1]:80", true, "::1", "80"},
                                         {"[::1]:", true, "::1", ""},
                                         {"example.com", false, "", ""},
                                         {"::1", false, "", ""},
                                         {"a:b:c", false, "", ""},
                                         {"[::1]", false, "", ""},
                                         {"[::1]x:80", false, "", ""},
                                         {"[::1", false, "", ""}}) {
    const auto got = splitHostPort(c.address);
    ASSERT_EQ(got.has_value(), c.pair) << c.address;
    if (!got) continue;
    EXPECT_EQ(got->host, c.host) << c.address;
    EXPECT_EQ(got->port, c.port) << c.address;
  }
}

}  // namespace tollvane::base
