#include "sdk/sanitizer/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/gofmt.h"
#include "base/http.h"
#include "base/json.h"
#include "base/platform/process.h"
#include "sdk/sanitizer/body_decode.h"
#include "sdk/sanitizer/placeholder.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::sanitizer {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;
using testsupport::RecordedRequest;

const std::string kAntKey = "sk-ant-api03-abcdefghijklmnopqrstuvwx";
// What a refused body's sender is told to do, after the cause.
const std::string kSendReadableJSON =
    "; send UTF-8 JSON without a transfer coding, or turn the sanitizer off for this tool";
const std::string kSendReadableCoding =
    "; send it uncompressed or in gzip or deflate, or turn the sanitizer off for this tool";

// Log lines, kept for the test to read.
struct LogLines {
  std::mutex mu;
  std::vector<std::string> lines;
  LogFunc func() {
    return [this](std::string_view l) {
      std::lock_guard lock(mu);
      lines.emplace_back(l);
    };
  }
  std::string joined() {
    std::lock_guard lock(mu);
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
};

// A sanitizer served on an ephemeral loopback port until the test ends.
class Running {
 public:
  explicit Running(Config cfg) {
    if (cfg.Listen.empty()) cfg.Listen = "127.0.0.1:0";
    cfg.Logger = log.func();
    auto made = Server::New(std::move(cfg));
    if (!made) throw std::runtime_error(made.error().message());
    server = *made;
    auto bound = server->Listen();
    if (!bound) throw std::runtime_error(bound.error().message());
    address = *bound;
    serving =
        std::async(std::launch::async, [this] { return server->Serve(base::Context().withStop(stop.get_token())); });
  }
  ~Running() {
    stop.request_stop();
    serving.wait();
  }
  std::string url(const std::string& path) const { return "http://" + address + path; }
  base::http::Response send(const std::string& method, const std::string& path, std::string body = {},
                            std::vector<std::pair<std::string, std::string>> headers = {}) const {
    base::http::Client client(base::http::ClientOptions{.timeout = clientTimeout, .followRedirects = false});
    base::http::Request req(method, url(path));
    if (!body.empty() || method == "POST") req.body = std::move(body);
    for (auto& [k, v] : headers) req.headers.add(k, v);
    auto got = client.send(base::Context(), req, 100 << 20);
    if (!got) throw std::runtime_error(got.error().message());
    return *got;
  }
  base::ojson status() const { return base::ojson::parse(send("GET", "/__sanitizer/status").body); }
  // Bytes sent as they are, and everything answered until the server closes.
  std::string rawExchange(const std::string& bytes) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{.tv_sec = 20, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      char buf[4096];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
  }

  // A bound on each exchange, so that a proxy that never answers fails its
  // case with the request named. Cases that move tens of megabytes wait for
  // the answer instead (0): how long that takes depends on the machine's
  // load, and the test's own time limit still ends a hang.
  std::chrono::milliseconds clientTimeout = std::chrono::seconds(20);
  LogLines log;
  std::shared_ptr<Server> server;
  std::string address;
  std::stop_source stop;
  std::future<base::Error> serving;
};

class SanitizerServer : public ::testing::Test {
 protected:
  testsupport::ProcessHome home;
  FakeService relay{FakeService::Options{.defaults = false}};
  Config cfg() { return Config{.UpstreamBase = relay.url()}; }
};

TEST_F(SanitizerServer, HealthAndStatusEndpoints) {
  Running s(cfg());
  struct Case {
    std::string method, path;
    int status;
    std::string contentType, body;
  };
  for (const Case& c : std::vector<Case>{
           {"GET", "/__sanitizer/health", 200, "text/plain", "ok"},
           {"POST", "/__sanitizer/health", 200, "text/plain", "ok"},
       }) {
    auto r = s.send(c.method, c.path);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r.headers.get("Content-Type"), c.contentType);
    EXPECT_EQ(r.body, c.body);
  }
  auto st = s.send("GET", "/__sanitizer/status");
  EXPECT_EQ(st.status, 200);
  EXPECT_EQ(st.headers.get("Content-Type"), "application/json");
  EXPECT_EQ(st.body, "{\"listen\":\"" + s.address + "\",\"upstream\":\"" + relay.url() +
                         "\",\"uptime_seconds\":0,\"requests\":0,\"sanitised_requests\":0,\"bytes_in\":0,"
                         "\"bytes_out\":0,\"mapping_size\":0,\"mapping_evictions\":0}");
  EXPECT_EQ(relay.requests().size(), 0u);
  EXPECT_NE(s.log.joined().find("sanitizer: listening on http://" + s.address + " → " + relay.url()),
            std::string::npos);
}

TEST(SanitizerListen, LoopbackRefusals) {
  testsupport::ProcessHome home;
  struct Case {
    std::string listen;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"0.0.0.0:8888",
       "refusing to bind \"0.0.0.0:8888\": 0.0.0.0 is not a loopback address; the sanitizer holds plaintext secrets "
       "and has no auth of its own — set AllowNonLoopback only if it's behind your own authenticated front"},
      {":8888",
       "refusing to bind \":8888\": empty host binds all interfaces; the sanitizer holds plaintext secrets and has no "
       "auth — bind 127.0.0.1 or set AllowNonLoopback if it's behind your own authenticated front"},
      {"example.com:8888",
       "refusing to bind \"example.com:8888\": host \"example.com\" is not an IP and not \"localhost\" — can't prove "
       "it's loopback; set AllowNonLoopback to override"},
      {"192.168.1.5:80",
       "refusing to bind \"192.168.1.5:80\": 192.168.1.5 is not a loopback address; the sanitizer holds plaintext "
       "secrets and has no auth of its own — set AllowNonLoopback only if it's behind your own authenticated front"},
      {"localhost:0", ""},
      {"127.0.0.1:0", ""},
      {"127.3.4.5:0", ""},
      {"[::1]:0", ""},
      {"[::ffff:127.0.0.1]:0", ""},
  };
  for (const Case& c : cases) {
    auto made = Server::New(Config{.Listen = c.listen, .UpstreamBase = "https://relay.example"});
    if (c.error.empty()) {
      EXPECT_TRUE(made.ok()) << c.listen << ": " << (made ? "" : made.error().message());
    } else {
      ASSERT_FALSE(made.ok()) << c.listen;
      EXPECT_EQ(made.error().message(), c.error);
      EXPECT_TRUE(
          Server::New(Config{.Listen = c.listen, .UpstreamBase = "https://relay.example", .AllowNonLoopback = true})
              .ok())
          << c.listen;
    }
  }
}

TEST(SanitizerListen, UpstreamChecks) {
  testsupport::ProcessHome home;
  struct Case {
    std::string upstream;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"ftp://relay.example", "upstream must be http or https, got \"ftp\""},
      {"http://relay.example/v1",
       "upstream \"http://relay.example/v1\" uses plain http on a host that is not loopback; use https"},
      {"http://10.0.0.2:3000",
       "upstream \"http://10.0.0.2:3000\" uses plain http on a host that is not loopback; use https"},
      {"http://127.0.0.1:3000", ""},
      {"http://localhost:3000/base/", ""},
      {"http://[::1]:3000", ""},
      {"https://relay.example", ""},
  };
  for (const Case& c : cases) {
    auto made = Server::New(Config{.Listen = "127.0.0.1:0", .UpstreamBase = c.upstream});
    if (c.error.empty()) {
      EXPECT_TRUE(made.ok()) << c.upstream;
    } else {
      ASSERT_FALSE(made.ok()) << c.upstream;
      EXPECT_EQ(made.error().message(), c.error);
    }
  }
  auto bad = Server::New(Config{.UpstreamBase = "http://[::1"});
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().message().starts_with("parse upstream \"http://[::1\": ")) << bad.error().message();
}

// The upstream echoes the user's text in an Anthropic reply.
FakeReply echoAnthropic(const RecordedRequest& r) {
  const auto body = r.json();
  const std::string text = body["messages"][0]["content"].get<std::string>();
  return FakeReply::JSON({{"type", "message"}, {"content", {{{"type", "text"}, {"text", "you said " + text}}}}});
}

TEST_F(SanitizerServer, SecretsGoUpstreamAsPlaceholdersAndComeBack) {
  relay.route("POST", "/v1/messages", echoAnthropic);
  Running s(cfg());
  const std::string body =
      R"({"model":"claude-x","messages":[{"role":"user","content":"my key is )" + kAntKey + R"("}]})";
  auto r = s.send("POST", "/v1/messages?beta=true", body, {{"Content-Type", "application/json"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const auto seen = relay.lastRequest();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->query, "beta=true");
  EXPECT_EQ(seen->body.find(kAntKey), std::string::npos) << "the key left the machine";
  EXPECT_NE(seen->body.find(kPlaceholderPrefix), std::string::npos);
  EXPECT_NE(r.body.find("you said my key is " + kAntKey), std::string::npos) << r.body;
  auto st = s.status();
  EXPECT_EQ(st["requests"], 1);
  EXPECT_EQ(st["sanitised_requests"], 1);
  EXPECT_EQ(st["mapping_size"], 1);
  EXPECT_EQ(st["bytes_in"], static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(st["bytes_out"], static_cast<std::int64_t>(r.body.size()));

  // The same secret again: known already, so not counted as sanitised.
  auto again = s.send("POST", "/v1/messages", body, {{"Content-Type", "application/json"}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(s.status()["sanitised_requests"], 1);
  EXPECT_EQ(s.status()["requests"], 2);
}

// The protocol is told by the path as the relay reads it: decoded, with
// its dot segments resolved. The path itself goes upstream as it came.
TEST_F(SanitizerServer, EncodedPathsAreSanitisedLikeTheirDecodedForm) {
  Running s(cfg());
  // Text blocks: each of the three protocols scans them.
  const std::string body =
      R"({"messages":[{"role":"user","content":[{"type":"text","text":"key )" + kAntKey + R"("}]}]})";
  for (const std::string path :
       {"/v1/%6Dessages", "/v1/%6d%65ssages?beta=true", "/v1%2Fmessages", "/%76%31/messages/count_tokens",
        "/v1/chat/%63ompletions", "/v1beta/models/gemini%3AgenerateContent", "/v1/%2e%2e/v1/messages",
        "/v1/x/%2E%2E/messages", "/v1/messages/%2e%2e/elsewhere"}) {
    // Whatever the relay answers (the fake one routes by the raw path).
    (void)s.send("POST", path, body, {{"Content-Type", "application/json"}});
    const auto seen = relay.lastRequest();
    ASSERT_TRUE(seen) << path;
    EXPECT_EQ(seen->target, path) << "the path goes upstream as sent";
    EXPECT_EQ(seen->body.find(kAntKey), std::string::npos) << path << ": the key left the machine";
    EXPECT_NE(seen->body.find(kPlaceholderPrefix), std::string::npos) << path;
  }
  EXPECT_EQ(relay.requests().size(), 9u);

  // A path that does not decode has no protocol to choose: refused. (Sent
  // raw: no well-behaved client sends it.)
  const std::string bad = s.rawExchange(
      "POST /v1/%6Dessages%zz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_TRUE(bad.starts_with("HTTP/1.1 400")) << bad;
  EXPECT_NE(bad.find("proxy: refusing to forward a request whose path can't be decoded: invalid URL escape \"%zz\"\n"),
            std::string::npos)
      << bad;
  EXPECT_EQ(relay.requests().size(), 9u);
}

// An armed stream guard filters a messages stream whatever spelling of its
// path the client sent: it reads the path as the protocol choice does.
TEST_F(SanitizerServer, TheStreamGuardReadsThePathDecoded) {
  const auto delta = [](const std::string& text) {
    return "event: content_block_delta\ndata: {\"delta\":{\"text\":\"" + text +
           "\",\"type\":\"text_delta\"},\"index\":0,\"type\":\"content_block_delta\"}\n\n";
  };
  const std::string stop = "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n";
  // Five repeats of one word: the guard cuts the block after the first.
  relay.routePrefix("POST", "/", [&](const RecordedRequest&) {
    return FakeReply::EventStream({delta("ok "), delta("ok "), delta("ok "), delta("ok "), delta("ok "), stop});
  });
  Config c = cfg();
  c.GuardClaudeToolCorruption = true;
  Running s(std::move(c));
  const std::string body = R"({"model":"m","stream":true,"messages":[{"role":"user","content":"hi"}]})";
  for (const std::string path :
       {"/v1/messages", "/v1/%6Dessages", "/v1/%6d%65ssages?beta=true", "/v1%2Fmessages", "/v1/x/%2E%2E/messages"}) {
    const auto r = s.send("POST", path, body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, delta("ok ") + stop) << path << ": the stream passed unguarded";
  }
  // Not a messages path: the stream passes as it came.
  const auto other = s.send("POST", "/v1/chat/%63ompletions", body, {{"Content-Type", "application/json"}});
  EXPECT_EQ(other.body, delta("ok ") + delta("ok ") + delta("ok ") + delta("ok ") + delta("ok ") + stop);
}

TEST_F(SanitizerServer, UnrecognisedPathsPassByteForByte) {
  relay.route("POST", "/v1/models",
              [](const RecordedRequest& r) { return FakeReply::Text(r.header("Content-Length")); });
  relay.route("POST", "/base/v1/other", [](const RecordedRequest& r) { return FakeReply::Text(r.body); });
  Running s(cfg());
  const std::string body = R"({ "note": ")" + kAntKey + R"(" })";
  auto r = s.send("POST", "/v1/models", body);
  EXPECT_EQ(r.body, std::to_string(body.size()));
  EXPECT_EQ(relay.lastRequest()->body, body);

  // A base path with a trailing slash joins without a double slash.
  Running based(Config{.UpstreamBase = relay.url() + "/base/"});
  auto joined = based.send("POST", "/v1/other?x=1&y=2", "plain");
  EXPECT_EQ(joined.status, 200);
  EXPECT_EQ(relay.lastRequest()->target, "/base/v1/other?x=1&y=2");
}

TEST_F(SanitizerServer, RefusedRequests) {
  relay.route("POST", "/v1/messages", FakeReply::Text("upstream saw it"));
  Running s(cfg());
  s.clientTimeout = std::chrono::milliseconds(0);
  struct Case {
    std::string name;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"unsupported encoding",
       "{}",
       {{"Content-Encoding", "br"}},
       415,
       "proxy: refusing to forward a br-encoded request body that can't be sanitised: unsupported content-encoding "
       "\"br\"" +
           kSendReadableCoding + "\n"},
      {"past 64 MiB", std::string(64u * 1024u * 1024u + 1u, 'x'), {}, 413, "proxy: request body exceeds limit\n"},
  };
  for (const Case& c : cases) {
    auto r = s.send("POST", "/v1/messages", c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body.substr(0, c.text.size() - 1), c.text.substr(0, c.text.size() - 1)) << c.name;
    EXPECT_EQ(r.headers.get("Content-Type"), "text/plain; charset=utf-8") << c.name;
    EXPECT_EQ(r.headers.get("X-Content-Type-Options"), "nosniff") << c.name;
  }
  EXPECT_EQ(relay.requests().size(), 0u) << "nothing refused reaches the upstream";
  // "identity" is plain: forwarded without the header.
  auto plain = s.send("POST", "/v1/messages", "{}", {{"Content-Encoding", "identity"}});
  EXPECT_EQ(plain.status, 200);
  EXPECT_FALSE(relay.lastRequest()->headers.has("Content-Encoding"));
}

// gzip of a text, made with zlib's own stream writer.
std::string gzip(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string gz(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(gz.data());
  z.avail_out = static_cast<uInt>(gz.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  gz.resize(gz.size() - z.avail_out);
  deflateEnd(&z);
  return gz;
}

TEST_F(SanitizerServer, CompressedRequestsAreOpenedScannedAndSentPlain) {
  relay.route("POST", "/v1/messages",
              [](const RecordedRequest& r) { return FakeReply::Text(r.header("Content-Encoding") + "|" + r.body); });
  Running s(cfg());
  const std::string body = R"({"messages":[{"role":"user","content":")" + kAntKey + R"("}]})";
  const std::string gz = gzip(body);

  auto r = s.send("POST", "/v1/messages", gz, {{"Content-Encoding", "gzip"}});
  EXPECT_EQ(r.status, 200);
  const std::string seen = relay.lastRequest()->body;
  EXPECT_EQ(seen.find(kAntKey), std::string::npos);
  EXPECT_NE(seen.find(kPlaceholderPrefix), std::string::npos);
  EXPECT_FALSE(relay.lastRequest()->headers.has("Content-Encoding"));
  EXPECT_EQ(s.status()["bytes_in"], static_cast<std::int64_t>(gz.size())) << "counted as received";

  auto broken = s.send("POST", "/v1/messages", "\x1f\x8bnot really gzip", {{"Content-Encoding", "gzip"}});
  EXPECT_EQ(broken.status, 415);
  EXPECT_TRUE(
      broken.body.starts_with("proxy: refusing to forward a gzip-encoded request body that can't be sanitised: "))
      << broken.body;
  EXPECT_TRUE(broken.body.ends_with(kSendReadableCoding + "\n")) << broken.body;
}

// Content-Encoding given on several lines is one list, read as a whole, as
// the relay reads it: a list of more than one coding is refused like the
// same list on one line.
TEST_F(SanitizerServer, EveryContentEncodingLineCounts) {
  relay.route("POST", "/v1/messages", FakeReply::Text("upstream saw it"));
  Running s(cfg());
  const std::string body = R"({"messages":[{"role":"user","content":")" + kAntKey + R"("}]})";
  struct Case {
    std::vector<std::string> lines;
    std::string sent;
    std::string value;  // as the refusal names it
  };
  const Case cases[] = {
      {{"gzip", "gzip"}, gzip(gzip(body)), "gzip, gzip"},
      {{"identity", "gzip"}, gzip(body), "identity, gzip"},
      {{"gzip, gzip"}, gzip(gzip(body)), "gzip, gzip"},
      {{"gzip", "identity"}, gzip(body), "gzip, identity"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& l : c.lines) headers.emplace_back("Content-Encoding", l);
    auto r = s.send("POST", "/v1/messages", c.sent, headers);
    EXPECT_EQ(r.status, 415) << c.value;
    EXPECT_EQ(r.body, "proxy: refusing to forward a " + c.value +
                          "-encoded request body that can't be sanitised: unsupported content-encoding \"" + c.value +
                          "\"" + kSendReadableCoding + "\n");
  }
  EXPECT_EQ(relay.requests().size(), 0u) << "nothing refused reaches the upstream";
}

// What cannot be decoded cannot be scanned, so it never goes upstream:
// nesting is read as deep as the relay reads it, and past that, or in a
// body cut off, the request is refused.
TEST_F(SanitizerServer, BodiesThatCannotBeScannedAreRefused) {
  relay.route("POST", "/v1/messages", [](const RecordedRequest& r) { return FakeReply::Text(r.body); });
  Running s(cfg());
  const auto arrays = [](int depth, const std::string& inside = "") {
    return std::string(static_cast<std::size_t>(depth), '[') + inside +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  const std::string message = R"({"role":"user","content":"key )" + kAntKey + R"("})";
  const std::string textBlock = R"({"type":"text","text":"key )" + kAntKey + R"("})";
  // The outer object is one level, each array one more.
  const std::string scanned[] = {
      R"({"metadata":)" + arrays(512) + R"(,"messages":[)" + message + "]}",
      R"({"metadata":)" + arrays(9999) + R"(,"messages":[)" + message + "]}",
      R"({"messages":[{"role":"user","content":)" + arrays(9996, textBlock) + "}]}",
  };
  for (const std::string& body : scanned) {
    auto r = s.send("POST", "/v1/messages", body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200) << body.size();
    EXPECT_EQ(relay.lastRequest()->body.find(kAntKey), std::string::npos) << body.size() << ": the key left";
    EXPECT_NE(relay.lastRequest()->body.find(kPlaceholderPrefix), std::string::npos) << body.size();
  }
  const std::size_t forwarded = relay.requests().size();
  EXPECT_EQ(forwarded, 3u);

  struct Refused {
    std::string body;
    std::string cause;
  };
  const Refused refused[] = {
      {R"({"metadata":)" + arrays(10000) + R"(,"messages":[)" + message + "]}", "invalid JSON: exceeded max depth"},
      {R"({"messages":[)" + message, "invalid JSON: unexpected end of JSON input"},
      {R"({"messages":[)" + message + R"(,}])", "invalid JSON: invalid character '}' looking for beginning of value"},
  };
  for (const Refused& c : refused) {
    auto r = s.send("POST", "/v1/messages", c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 400) << c.cause;
    EXPECT_EQ(r.body, "proxy: refusing to forward a request body that can't be sanitised: " + c.cause +
                          kSendReadableJSON + "\n");
    EXPECT_EQ(r.headers.get("Content-Type"), "text/plain; charset=utf-8");
  }
  EXPECT_EQ(relay.requests().size(), forwarded) << "nothing refused reaches the upstream";
  // A path no protocol takes still goes through whatever its body.
  relay.route("POST", "/v1/files", FakeReply::Text("stored"));
  EXPECT_EQ(s.send("POST", "/v1/files", refused[1].body).status, 200);
}

// A key repeated in one object hides nothing: each of its values is scanned,
// and each goes upstream, in the order sent, so that any reader of the body
// sees the value it would have seen, masked.
TEST_F(SanitizerServer, EveryValueOfARepeatedKeyIsSanitised) {
  relay.route("POST", "/v1/messages", [](const RecordedRequest& r) { return FakeReply::Text(r.body); });
  Running s(cfg());
  const std::string ph = placeholderForToken(deriveToken(installKey(std::nullopt), kAntKey));
  struct Case {
    std::string sent, upstream;
  };
  const Case cases[] = {
      {R"({"messages":[{"role":"user","content":"KEY","content":"hi"}]})",
       R"({"messages":[{"content":"PH","content":"hi","role":"user"}]})"},
      {R"({"messages":[{"role":"user","content":"hi","content":"KEY"}]})",
       R"({"messages":[{"content":"hi","content":"PH","role":"user"}]})"},
      {R"({"system":"KEY","model":"m","system":"x","messages":[]})",
       R"({"messages":[],"model":"m","system":"PH","system":"x"})"},
      {R"({"messages":[{"content":"KEY"}],"messages":[{"content":"a"}]})",
       R"({"messages":[{"content":"PH"}],"messages":[{"content":"a"}]})"},
  };
  const auto fill = [&](std::string t) {
    for (std::size_t at; (at = t.find("KEY")) != std::string::npos;) t.replace(at, 3, kAntKey);
    for (std::size_t at; (at = t.find("PH")) != std::string::npos;) t.replace(at, 2, ph);
    return t;
  };
  for (const Case& c : cases) {
    auto r = s.send("POST", "/v1/messages", fill(c.sent), {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200) << c.sent;
    EXPECT_EQ(relay.lastRequest()->body, fill(c.upstream)) << c.sent;
  }
}

TEST_F(SanitizerServer, ExactlyTheLimitIsForwarded) {
  relay.route("POST", "/v1/blob",
              [](const RecordedRequest& r) { return FakeReply::Text(std::to_string(r.body.size())); });
  Running s(cfg());
  s.clientTimeout = std::chrono::milliseconds(0);
  auto r = s.send("POST", "/v1/blob", std::string(64u * 1024u * 1024u, 'x'));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "67108864");
}

TEST_F(SanitizerServer, FailingUpstreamsGetErrorAnswersAndTheProxyKeepsServing) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  relay.route("POST", "/v1/hang", [released](const RecordedRequest&) {
    released.wait();
    return FakeReply::Text("late");
  });
  relay.route("POST", "/v1/reset", [](const RecordedRequest&) {
    FakeReply r;
    r.drop = true;
    return r;
  });
  relay.route("POST", "/v1/html", [](const RecordedRequest&) {
    FakeReply r = FakeReply::Text("<html><body>Bad gateway</body></html>", 502);
    r.headers = {{"Content-Type", "text/html"}};
    return r;
  });
  relay.route("POST", "/v1/gzip-lie", [](const RecordedRequest&) {
    FakeReply r = FakeReply::Text("this is not gzip at all", 200);
    r.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "snappy"}};
    return r;
  });
  // Two coding lines are one list: never decoded once and passed on as if plain.
  relay.route("POST", "/v1/gzip-twice", [](const RecordedRequest&) {
    FakeReply r = FakeReply::Text(gzip(gzip(R"({"a":1})")), 200);
    r.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}, {"Content-Encoding", "gzip"}};
    return r;
  });
  relay.route("POST", "/v1/ok", FakeReply::Text("fine"));
  Config c = cfg();
  // Only the hanging upstream must outlast it: every other answer here comes
  // at once, and a loaded machine must not delay one past the limit.
  c.RequestTimeout = std::chrono::seconds(3);
  Running s(c);

  struct Case {
    std::string path;
    int status;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"/v1/hang", 502, "proxy: upstream: "},
      {"/v1/reset", 502, "proxy: upstream: "},
      {"/v1/html", 502, "<html><body>Bad gateway</body></html>"},
      {"/v1/gzip-lie", 502, "proxy: cannot decode snappy upstream response: unsupported content-encoding"},
      {"/v1/gzip-twice", 502, "proxy: cannot decode gzip, gzip upstream response: unsupported content-encoding"},
  };
  for (const Case& k : cases) {
    auto r = s.send("POST", k.path, "{}");
    EXPECT_EQ(r.status, k.status) << k.path;
    EXPECT_TRUE(r.body.starts_with(k.prefix)) << k.path << ": " << r.body;
    auto ok = s.send("POST", "/v1/ok", "{}");
    EXPECT_EQ(ok.status, 200) << "after " << k.path;
    EXPECT_EQ(ok.body, "fine");
  }
  release.set_value();
  EXPECT_EQ(s.send("GET", "/__sanitizer/health").body, "ok");
  EXPECT_EQ(s.log.joined().find("?"), std::string::npos);
}

TEST_F(SanitizerServer, EventStreamsOutliveTheRequestTimeoutAndAreRestored) {
  Running* running = nullptr;
  relay.route("POST", "/v1/chat/completions", [&running](const RecordedRequest& r) {
    const std::string content = r.json()["messages"][0]["content"].get<std::string>();
    const std::string ph = content.substr(content.find(kPlaceholderPrefix), kPlaceholderLength);
    (void)running;
    std::vector<std::string> events;
    const auto delta = [&events](const std::string& piece) {
      events.push_back("data: " + base::ojson{{"choices", {{{"index", 0}, {"delta", {{"content", piece}}}}}}}.dump() +
                       "\n\n");
    };
    // Empty deltas first, so that the stream as a whole runs about twice
    // the request's time limit while each gap is a tenth of it (a busy
    // machine may delay an event by a good part of that limit); then the
    // placeholder split across two deltas.
    for (int i = 0; i < 18; ++i) delta("");
    for (const std::string& piece : {std::string("key: ") + ph.substr(0, 30), ph.substr(30), std::string(".")}) {
      delta(piece);
    }
    events.push_back("data: [DONE]\n\n");
    return FakeReply::EventStream(events, std::chrono::milliseconds(100));
  });
  Config c = cfg();
  c.RequestTimeout = std::chrono::milliseconds(1000);
  Running s(c);
  const std::string body = R"({"model":"m","stream":true,"messages":[{"role":"user","content":")" + kAntKey + R"("}]})";
  auto r = s.send("POST", "/v1/chat/completions", body, {{"Content-Type", "application/json"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.get("Content-Type").find("event-stream") != std::string::npos, true);
  std::string text;
  for (std::size_t at = r.body.find("data: {"); at != std::string::npos; at = r.body.find("data: {", at + 1)) {
    auto end = r.body.find("\n\n", at);
    auto ev = base::ojson::parse(r.body.substr(at + 6, end - at - 6));
    text += ev["choices"][0]["delta"]["content"].get<std::string>();
  }
  EXPECT_EQ(text, "key: " + kAntKey + ".") << "the split placeholder is restored once";
  EXPECT_NE(r.body.find("data: [DONE]"), std::string::npos) << "the stream ran past the request time-out";
}

// An event stream has no time limit as a whole, but one whose upstream
// sends nothing for as long as a request may take is cut: its client is not
// held by a stalled stream.
TEST_F(SanitizerServer, AStalledEventStreamIsCut) {
  const auto event = [](int i) { return "data: {\"n\":" + std::to_string(i) + "}\n\n"; };
  relay.route(
      "POST", "/v1/steady",
      FakeReply::EventStream({event(1), event(2), event(3), event(4), event(5)}, std::chrono::milliseconds(150)));
  relay.route("POST", "/v1/stalled", FakeReply::EventStream({event(1), event(2)}, std::chrono::seconds(4)));
  Config c = cfg();
  // Far above the steady stream's gaps, which a busy machine may stretch,
  // and far below the stalled one's.
  c.RequestTimeout = std::chrono::milliseconds(1000);
  Running s(c);
  base::http::Client client(base::http::ClientOptions{.timeout = std::chrono::seconds(20), .noProxy = true});

  auto steady = client.send(base::Context(), base::http::Request("POST", s.url("/v1/steady"), "{}"), 1 << 20);
  ASSERT_TRUE(steady.ok()) << steady.error().message();
  EXPECT_EQ(steady->body, event(1) + event(2) + event(3) + event(4) + event(5)) << "cut while it kept sending";

  const auto t0 = std::chrono::steady_clock::now();
  auto stalled = client.open(base::Context(), base::http::Request("POST", s.url("/v1/stalled"), "{}"));
  ASSERT_TRUE(stalled.ok()) << stalled.error().message();
  auto first = (*stalled)->readLine(1 << 10);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "data: {\"n\":1}\n");
  auto rest = (*stalled)->readUpTo(1 << 20);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(rest.ok()) << "a cut stream ended as if whole";
  // Cut 1 s after its last byte; the upstream would have stalled 4 s.
  EXPECT_LT(took, std::chrono::milliseconds(3500));
  EXPECT_NE(s.log.joined().find("sanitizer: upstream POST /v1/stalled"), std::string::npos) << s.log.joined();
}

TEST_F(SanitizerServer, BinaryAnswersKeepTheirLengthAndJSONLosesIt) {
  const std::string png = std::string("\x89PNG\r\n", 6) + std::string(1000, '\x01');
  relay.route("GET", "/v1/image", [png](const RecordedRequest&) {
    FakeReply r = FakeReply::Text(png);
    r.headers = {{"Content-Type", "image/png"}};
    return r;
  });
  relay.route("GET", "/v1/doc", FakeReply::JSON({{"a", 1}}));
  Running s(cfg());
  auto img = s.send("GET", "/v1/image");
  EXPECT_EQ(img.body, png);
  EXPECT_EQ(img.headers.get("Content-Length"), std::to_string(png.size()));
  auto doc = s.send("GET", "/v1/doc");
  EXPECT_FALSE(doc.headers.has("Content-Length"));
  EXPECT_EQ(s.status()["bytes_out"], static_cast<std::int64_t>(png.size() + doc.body.size()));
}

TEST_F(SanitizerServer, UncleanPathsAreRedirected) {
  Running s(cfg());
  auto r = s.send("GET", "/v1//models/../x?q=1");
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.headers.get("Location"), "/v1/x?q=1");
  EXPECT_EQ(relay.requests().size(), 0u);
}

TEST_F(SanitizerServer, MiddlewareNeverSeesTheSanitizerRoutes) {
  relay.route("GET", "/v1/models", FakeReply::Text("relay"));
  std::vector<std::string> seen;
  Config c = cfg();
  c.Middleware = [&seen](base::server::Handler next) -> base::server::Handler {
    return [&seen, next](base::server::Request& req, base::server::ResponseWriter& w) {
      seen.push_back(req.path);
      next(req, w);
    };
  };
  Running s(c);
  s.send("GET", "/__sanitizer/health");
  s.send("GET", "/__sanitizer/status");
  EXPECT_EQ(s.send("GET", "/v1/models").body, "relay");
  EXPECT_EQ(seen, std::vector<std::string>{"/v1/models"});
}

TEST_F(SanitizerServer, NonJSONBodiesAreLoggedWithLengthNeverContent) {
  relay.route("POST", "/v1/messages", FakeReply::Text("ok"));
  Running s(Config{.UpstreamBase = relay.url(), .Detectors = sanitizer::Detectors{}});
  const std::string body = "field=" + kAntKey;
  EXPECT_EQ(s.send("POST", "/v1/messages", body).status, 200);
  EXPECT_EQ(relay.lastRequest()->body, body) << "no detectors: forwarded unchanged";
  const std::string log = s.log.joined();
  EXPECT_NE(log.find("sanitizer: WARNING POST /v1/messages has a non-JSON body (" + std::to_string(body.size()) +
                     " bytes) — it is forwarded WITHOUT sanitisation; secrets in multipart/form/binary payloads are "
                     "not detected"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(kAntKey), std::string::npos);
}

// A body on a protocol's path that the walk cannot read is refused, never
// forwarded with its secrets: a transfer coding it does not take, a charset
// whose characters are not bytes, a body that is not UTF-8 JSON, data after
// the JSON. A UTF-8 byte-order mark is read past: the body is scanned, and
// goes on with its mark.
TEST_F(SanitizerServer, BodiesItCannotReadAreRefused) {
  relay.route("POST", "/v1/messages", FakeReply::Text("ok"));
  Running s(cfg());
  const std::string json = R"({"messages":[{"role":"user","content":")" + kAntKey + R"("}]})";
  const auto utf16 = [](std::string_view text, bool bom) {
    std::string out = bom ? "\xFF\xFE" : "";
    for (char c : text) out.append({c, '\0'});
    return out;
  };
  struct Case {
    const char* what;
    std::string headers;  // besides Host, Connection and the length
    std::string body;
    std::string answer;  // its status line and the message, or "" for forwarded
  };
  const std::string chunked =
      base::goSprintf("%x", {static_cast<std::int64_t>(json.size())}) + "\r\n" + json + "\r\n0\r\n\r\n";
  const Case cases[] = {
      {"gzip under chunked", "Transfer-Encoding: gzip, chunked\r\n", chunked,
       "HTTP/1.1 415|proxy: refusing to forward a request body in transfer coding \"gzip\" that can't be sanitised" +
           kSendReadableJSON + "\n"},
      {"UTF-16 said", "Content-Type: application/json; charset=UTF-16\r\n", utf16(json, false),
       "HTTP/1.1 415|proxy: refusing to forward a request body in charset utf-16 that can't be sanitised" +
           kSendReadableJSON + "\n"},
      {"UTF-16 with its mark", "Content-Type: application/json\r\n", utf16(json, true),
       "HTTP/1.1 400|proxy: refusing to forward a request body that can't be sanitised: not UTF-8 JSON" +
           kSendReadableJSON + "\n"},
      {"UTF-16 without a mark", "Content-Type: application/json\r\n", utf16(json, false),
       "HTTP/1.1 400|proxy: refusing to forward a request body that can't be sanitised: "},
      {"a form", "Content-Type: application/x-www-form-urlencoded\r\n", "key=" + kAntKey,
       "HTTP/1.1 400|proxy: refusing to forward a request body that can't be sanitised: not UTF-8 JSON" +
           kSendReadableJSON + "\n"},
      {"a second value", "Content-Type: application/json\r\n",
       R"({"model":"m"})"
       "\n" +
           json,
       "HTTP/1.1 400|proxy: refusing to forward a request body that can't be sanitised: data after the first JSON "
       "value" +
           kSendReadableJSON + "\n"},
      {"a byte-order mark", "Content-Type: application/json\r\n", "\xEF\xBB\xBF" + json, ""},
      {"chunked alone", "Transfer-Encoding: chunked\r\n", chunked, ""},
  };
  for (const Case& c : cases) {
    const std::size_t before = relay.requests().size();
    const bool isChunked = c.headers.find("Transfer-Encoding") != std::string::npos;
    const std::string got =
        s.rawExchange("POST /v1/messages HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + c.headers +
                      (isChunked ? "" : "Content-Length: " + std::to_string(c.body.size()) + "\r\n") + "\r\n" + c.body);
    if (c.answer.empty()) {
      EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << c.what << ": " << got;
      ASSERT_EQ(relay.requests().size(), before + 1) << c.what;
      const std::string sent = relay.requests().back().body;
      EXPECT_EQ(sent.find(kAntKey), std::string::npos) << c.what << ": " << sent;
      EXPECT_NE(sent.find(kPlaceholderPrefix), std::string::npos) << c.what << ": " << sent;
      EXPECT_EQ(sent.starts_with("\xEF\xBB\xBF"), c.body.starts_with("\xEF\xBB\xBF")) << c.what << ": " << sent;
      continue;
    }
    const std::string status = c.answer.substr(0, c.answer.find('|'));
    const std::string message = c.answer.substr(c.answer.find('|') + 1);
    EXPECT_TRUE(got.starts_with(status)) << c.what << ": " << got;
    EXPECT_NE(got.find(message), std::string::npos) << c.what << ": " << got;
    EXPECT_NE(got.find(kSendReadableJSON + "\n"), std::string::npos) << c.what << ": " << got;
    EXPECT_EQ(relay.requests().size(), before) << c.what << ": forwarded";
  }
}

// Gemini's streamGenerateContent without "alt=sse" answers one JSON array in
// pieces: a placeholder cut between two elements reaches the tool whole.
TEST_F(SanitizerServer, GeminiArrayStreamsAreRestoredAcrossElements) {
  Running s(cfg());
  const std::string ph = s.server->mapping().PutOrGet(kAntKey);
  const auto element = [](const std::string& text) {
    return R"({"candidates":[{"content":{"parts":[{"text":")" + text + R"("}],"role":"model"}}]})";
  };
  FakeReply reply;
  reply.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
  reply.chunks = {"[" + element("key " + ph.substr(0, 30)), "\r\n,\r\n" + element(ph.substr(30) + " end"), "]"};
  relay.route("POST", "/v1beta/models/gemini-2.5-pro:streamGenerateContent", reply);
  const auto got = s.send("POST", "/v1beta/models/gemini-2.5-pro:streamGenerateContent",
                          R"({"contents":[{"parts":[{"text":"hi"}]}]})", {{"Content-Type", "application/json"}});
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "[" + element("key ") + "\r\n,\r\n" + element(kAntKey + " end") + "]");
}

TEST_F(SanitizerServer, ServeEndsWhenTheParentIsGone) {
  auto child = platform::spawn({.argv = {"sleep", "0.2"}, .in = platform::Stdio::Null});
  ASSERT_TRUE(child.ok());
  Config c = cfg();
  c.Listen = "127.0.0.1:0";
  c.ParentPID = child->pid();
  LogLines log;
  c.Logger = log.func();
  auto server = Server::New(std::move(c));
  ASSERT_TRUE(server.ok());
  auto done = std::async(std::launch::async, [&] { return (*server)->Serve(base::Context()); });
  ASSERT_TRUE(child->wait().ok());
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "Serve did not end";
  EXPECT_FALSE(done.get());
  EXPECT_NE(log.joined().find("sanitizer: parent pid " + std::to_string(child->pid()) + " gone, shutting down"),
            std::string::npos);
  EXPECT_EQ((*server)->mapping().Size(), 0);
}

// An answer that may quote a placeholder is held whole for restoring, up to
// the body limit: past it the client gets a clear error, never the answer
// with its placeholders left in, nor a cut answer it could take for a whole
// one; the log says why. With nothing in the mapping nothing is held, and an
// answer of any size passes as it came.
TEST_F(SanitizerServer, AnswersHeldForRestoringAreBounded) {
  Running s(cfg());
  const std::size_t over = static_cast<std::size_t>(kMaxBodyBytes) + 1;
  // A document of `size` bytes whose text is the quote and then filler; the
  // filler of one of `size` bytes after another quote.
  auto jsonOf = [](std::size_t size, const std::string& quote, const std::string& as = "") {
    const std::string head = R"({"text":")", tail = R"("})";
    return head + (as.empty() ? quote : as) + std::string(size - head.size() - quote.size() - tail.size(), 'x') + tail;
  };
  relay.route("POST", "/v1/messages", FakeReply::Text("ok"));
  struct Case {
    const char* what;
    bool secretSent;  // a request put the key into the mapping before
    std::size_t size;
    bool chunked;
    int status;  // 200: the answer arrives whole, restored
  };
  const Case cases[] = {
      {"nothing in the mapping: passed on unheld", false, over, true, 200},
      {"held and restored", true, 1u << 20, false, 200},
      {"declared too long: refused before it is read", true, over, false, 502},
      {"chunked, growing too long", true, over, true, 502},
  };
  for (const Case& c : cases) {
    if (c.secretSent) {
      ASSERT_EQ(s.send("POST", "/v1/messages", R"({"messages":[{"role":"user","content":")" + kAntKey + R"("}]})",
                       {{"Content-Type", "application/json"}})
                    .status,
                200);
    }
    const std::string quote = c.secretSent ? s.server->mapping().PutOrGet(kAntKey) + " " : "";
    FakeReply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    const std::string body = jsonOf(c.size, quote);
    if (c.chunked) {
      for (std::size_t at = 0; at < body.size(); at += 1u << 20) reply.chunks.push_back(body.substr(at, 1u << 20));
    } else {
      reply.body = body;
    }
    relay.route("GET", "/v1/big", reply);
    base::http::Client client(base::http::ClientOptions{.timeout = std::chrono::seconds(60), .noProxy = true});
    auto got = client.send(base::Context(), base::http::Request("GET", s.url("/v1/big")), 128u << 20);
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message();
    EXPECT_EQ(got->status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_TRUE(got->body == (c.secretSent ? jsonOf(c.size, quote, kAntKey + " ") : body)) << c.what;
    } else {
      EXPECT_EQ(got->body, "proxy: answer exceeds 67108864 bytes to restore\n") << c.what;
      EXPECT_EQ(got->headers.get("Content-Type"), "text/plain; charset=utf-8") << c.what;
    }
  }
  EXPECT_NE(s.log.joined().find("answer exceeds 67108864 bytes to restore"), std::string::npos) << s.log.joined();
}

}  // namespace
}  // namespace tollvane::sanitizer
