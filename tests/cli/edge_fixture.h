// The fixture of the edge commands' tests: a stored session on the fake
// service, and the edge data and config roots in a temporary folder, handed
// to each run through XDG_DATA_HOME and XDG_CONFIG_HOME.
#pragma once

#include "account_fixture.h"
#include "cli/cmd/edge/edge.h"
#include "cli/cmd/edge/workspace.h"

namespace tollvane::testing_env {

class EdgeCommandTest : public AccountCommandTest {
 protected:
  testsupport::TempDir roots;
  cmd::edge::Workspace ws{roots / "data/tollvane/edge", roots / "config/tollvane/edge"};

  // The PATH every later run's environment holds (none until set).
  void usePath(const std::string& path) { path_ = path; }

  FakeContext& edgeContext(const std::string& input, bool console) {
    fresh(input, console);
    f->env.vars["XDG_DATA_HOME"] = (roots / "data").string();
    f->env.vars["XDG_CONFIG_HOME"] = (roots / "config").string();
    if (path_) f->env.vars["PATH"] = *path_;
    return *f;
  }
  base::Error run(const app::Words& words, const std::string& input = "") {
    return cmd::edge::Run(edgeContext(input, false).ctx, words);
  }
  // On a terminal, with the answers the typed prompts get.
  base::Error runWith(const app::Words& words, std::initializer_list<base::Result<std::string>> lines) {
    edgeContext("", true).prompter.lines = lines;
    return cmd::edge::Run(f->ctx, words);
  }
  // A registered node with its node.json.
  cmd::edge::nodeMeta registered(std::int64_t id, const std::string& mode = "") {
    cmd::edge::nodeMeta m{.NodeID = id, .NodeName = "box", .RegistrationToken = "reg-1", .Gateway = "wss://gw"};
    m.Mode = mode;
    EXPECT_FALSE(ws.saveNodeMeta(id, m));
    return m;
  }

 private:
  std::optional<std::string> path_;
};

}  // namespace tollvane::testing_env
