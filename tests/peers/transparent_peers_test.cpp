// The real Claude Code and Codex launched by the built `tollvane use` in
// their default transparent mode: each keeps its vendor origin, reaches it
// through the launch's connector, and the connector relays the model call to
// the fake relay with the relay key, which the tool never sees.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "tests/peers/use_launch_peers.h"

namespace tollvane::tools::peers {
namespace {

using base::ojson;

bool loopbackPortOpen(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return open;
}

// Every file below dir whose bytes hold `needle`.
std::vector<std::string> filesHolding(const fs::path& dir, const std::string& needle) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file(ec)) continue;
    auto text = base::readFile(it->path());
    if (text && text->find(needle) != std::string::npos) out.push_back(it->path().string());
  }
  return out;
}

struct TransparentCase {
  std::string bin, package, tool, model;
  std::vector<std::string> words;  // after the tool name
};

void PrintTo(const TransparentCase& c, std::ostream* os) { *os << c.package; }

class TransparentPeers : public UseLaunchPeers, public ::testing::WithParamInterface<TransparentCase> {
 protected:
  TransparentPeers() : UseLaunchPeers("transparent") {}

  // The real tool behind a wrapper of the same name that records the
  // environment it was started with.
  bool wrapTool(const TransparentCase& c, std::string& why) {
    if (!haveTool(c.bin, c.package, why)) return false;
    const fs::path wrapper = root_ / "wrap" / c.bin;
    std::ofstream(wrapper) << "#!/bin/sh\nenv > '" << (root_ / "tool-env.txt").string() << "'\nexec '"
                           << toolExe_.string() << "' \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all, fs::perm_options::replace);
    return true;
  }
};

TEST_P(TransparentPeers, OneTurnThroughTheConnector) {
  const TransparentCase& c = GetParam();
  std::string why;
  if (!wrapTool(c, why)) GTEST_SKIP() << why;
  std::vector<std::string> words{c.tool};
  words.insert(words.end(), c.words.begin(), c.words.end());
  auto out = use(words);
  const auto log = base::readFile(config_ / "connector.log");
  const std::string logText = log ? *log : "";
  EXPECT_EQ(out.status.shellStatus(), 0) << out.out << "\n" << out.err << "\n" << logText;
  EXPECT_NE(out.out.find(kPeerReply), std::string::npos) << out.out << "\n" << out.err << "\n" << logText;

  auto calls = service_.relayCalls();
  ASSERT_FALSE(calls.empty()) << "the tool never reached the relay\n" << out.err << "\n" << logText;
  bool sawModel = false;
  for (const auto& call : calls) {
    EXPECT_EQ(call.authorization, "Bearer " + kPeerRelayKey) << call.path;
    sawModel = sawModel || call.model == c.model;
  }
  EXPECT_TRUE(sawModel) << "no call asked for " << c.model;

  // The tool ran behind the connector and never held the key.
  auto env = base::readFile(root_ / "tool-env.txt");
  ASSERT_TRUE(env.ok());
  EXPECT_NE(env->find("HTTPS_PROXY=http://tollvane:"), std::string::npos) << *env;
  EXPECT_EQ(env->find(kPeerRelayKey), std::string::npos) << "the relay key reached the tool's environment";
  for (const char* dir : {"home", "work"}) {
    EXPECT_EQ(filesHolding(root_ / dir, kPeerRelayKey), std::vector<std::string>{}) << "under " << dir;
  }

  // The launch line names the connector, whose port is closed now, and the
  // bundle is gone.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(logText, m, std::regex("launch: " + c.bin + " via http://127\\.0\\.0\\.1:(\\d+)")))
      << logText;
  EXPECT_FALSE(loopbackPortOpen(std::stoi(m[1].str())));
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(config_ / "connector", ec)) << "a CA bundle outlived its launch";
}

// With --sanitize the connector relays through the launch's sanitizer: the
// relay records only the placeholder of the key in the prompt, and the tool's
// answer shows the key again.
TEST_P(TransparentPeers, SanitizedTurnMasksTheKeyThroughTheConnector) {
  const TransparentCase& c = GetParam();
  std::string why;
  if (!wrapTool(c, why)) GTEST_SKIP() << why;
  const std::string secret = "sk-ant-api03-transparentPeerSecret0123456789";
  PlaceholderEchoRelay relay(service_, kPeerRelayKey);
  std::vector<std::string> words{c.tool, "--sanitize"};
  words.insert(words.end(), c.words.begin(), c.words.end());
  words.back() += " My key is " + secret;
  auto out = use(words);
  const auto log = base::readFile(config_ / "connector.log");
  // Codex reads OpenAI Responses event streams: their text deltas come back
  // restored too.
  expectMaskedTurn(out, relay.calls(), secret, log.value_or(""));
  // connector → sanitizer → relay
  EXPECT_TRUE(std::regex_search(log.value_or(""), std::regex("launch: " + c.bin +
                                                             " via http://127\\.0\\.0\\.1:\\d+ → "
                                                             "http://127\\.0\\.0\\.1:\\d+ → ")))
      << log.value_or("");
}

INSTANTIATE_TEST_SUITE_P(Tools, TransparentPeers,
                         ::testing::Values(TransparentCase{"claude",
                                                           "@anthropic-ai/claude-code",
                                                           "claude",
                                                           "claude-sonnet-4-5",
                                                           {"--model", "claude-sonnet-4-5", "--", "-p",
                                                            "Reply with one word."}},
                                           TransparentCase{"codex",
                                                           "@openai/codex",
                                                           "codex",
                                                           "gpt-5.2",
                                                           {"--model", "gpt-5.2", "--", "exec", "--skip-git-repo-check",
                                                            "Reply with one word."}}),
                         [](const ::testing::TestParamInfo<TransparentCase>& info) { return info.param.bin; });

}  // namespace
}  // namespace tollvane::tools::peers
