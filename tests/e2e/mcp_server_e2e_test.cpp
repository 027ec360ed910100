// `tollvane mcp` as a real process fed bad input: every line gets the
// protocol's answer or none, standard output holds nothing but answer lines,
// and the server ends cleanly when its input closes, even mid-request.
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/platform/process.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;

tollvane::platform::Captured serve(const std::string& input) {
  tollvane::testsupport::ProgramRunner runner(TOLLVANE_BIN, {.deadline = std::chrono::seconds(60)});
  auto opt = runner.options({"mcp"});
  opt.in = tollvane::platform::Stdio::Pipe;
  return runner.runWith(opt, input);
}

std::vector<tollvane::base::ojson> answers(const std::string& out) {
  std::vector<tollvane::base::ojson> v;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    auto j = tollvane::base::parseStrict(l);
    EXPECT_TRUE(j.ok()) << "not a protocol line: " << l.substr(0, 200);
    if (j.ok()) {
      EXPECT_EQ((*j)["jsonrpc"], "2.0");
      v.push_back(*j);
    }
  }
  return v;
}

TEST(MCPServerE2E, BadInputGetsProtocolAnswersOnly) {
  const std::string input =
      "{oops\n"
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"no/such\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":[]}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"tollvane_edge_status\","
      "\"arguments\":{\"node_id\":\"7\"}}}\n" +
      std::string(10 * 1024 * 1024, 'z') + "\n" +
      "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":\"tollvane_status\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\"";  // input closes mid-request
  const auto r = serve(input);
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  const auto a = answers(r.out);
  ASSERT_EQ(a.size(), 7u) << r.out.substr(0, 2000);
  EXPECT_EQ(a[0]["error"]["code"], -32700);
  EXPECT_EQ(a[1]["error"]["code"], -32601);
  EXPECT_EQ(a[2]["error"]["code"], -32602);
  EXPECT_EQ(a[3]["result"]["isError"], true);
  EXPECT_EQ(a[3]["result"]["content"][0]["text"].get<std::string>().rfind("invalid arguments: ", 0), 0u);
  EXPECT_EQ(a[4]["error"]["code"], -32600);
  EXPECT_EQ(a[4]["id"], nullptr);
  EXPECT_EQ(a[5]["result"]["content"][0]["text"], "not logged in — run 'tollvane auth login' in your terminal first");
  EXPECT_EQ(a[6]["error"]["code"], -32700) << "the cut-off last line is still answered";
  EXPECT_EQ(r.err, "tollvane-mcp: unknown method \"no/such\"\n");
}

TEST(MCPServerE2E, IdsComeBackAsSent) {
  const std::string ids[] = {"123456789012345678901234567890", "1.0", "-0", R"("\ud800")"};
  std::string input, want;
  for (const auto& id : ids) {
    input += "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"ping\"}\n";
    want += "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":{}}\n";
  }
  const auto r = serve(input);
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_EQ(r.out, want);
}

TEST(MCPServerE2E, EmptyInputEndsCleanly) {
  const auto r = serve("");
  EXPECT_EQ(r.status.shellStatus(), 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

}  // namespace
