// The fake service as a program: prints its URL, serves, and writes what it
// saw when its standard input closes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/http.h"
#include "base/json.h"
#include "base/platform/process.h"
#include "tests/support/temp_dir.h"

namespace tollvane::testsupport {
namespace {

// The order matters: read the URL, send the request, close standard input, wait for the exit, then
// read the record.
TEST(FakeServiceProgram, ServesUntilStdinClosesAndWritesTheRecord) {
  TempDir tmp;
  std::string record = (tmp.path() / "record.json").string();
  platform::SpawnOptions opt;
  opt.argv = {std::string(TOLLVANE_BINARY_DIR) + "/tests/fake_service_main",
              "--relay-key",
              "sk-good",
              "--reply",
              "hi",
              "--record",
              record};
  // Both ends are piped because the output carries the URL and the end of the input is the signal
  // to stop.
  opt.in = platform::Stdio::Pipe;
  opt.out = platform::Stdio::Pipe;
  auto child = platform::spawn(opt);
  ASSERT_TRUE(child.ok()) << child.error().message();
  // Reading a byte at a time blocks until the newline or the end of output. A child that exits
  // early leaves the line short, and the prefix check below reports it.
  std::string line;
  char c;
  while (::read(child->stdoutFd(), &c, 1) == 1 && c != '\n') line.push_back(c);
  ASSERT_EQ(line.rfind("http://127.0.0.1:", 0), 0u) << line;

  base::http::Client hc;
  base::http::Request req("POST", line + "/v1/messages", R"({"model":"claude-x"})");
  req.headers.set("x-api-key", "sk-good");
  auto r = hc.send(base::Context(), req, 1 << 16);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status, 200);

  // Without this close, wait() would block on a child that is still serving, and the record would
  // not have been written yet.
  child->closeStdin();
  auto st = child->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->code, 0);
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  auto j = base::ojson::parse(text.str());
  EXPECT_EQ(j["relay_calls"][0]["api_key"], "sk-good");
  EXPECT_EQ(j["relay_calls"][0]["model"], "claude-x");
  EXPECT_EQ(j["requests"][0]["target"], "/v1/messages");
}

}  // namespace
}  // namespace tollvane::testsupport
