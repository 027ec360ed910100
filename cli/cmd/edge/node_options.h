// What the edge sub-commands that work on one node share: the --node option
// that selects it, and the node with its workspace, folder and node.json.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/flags.h"
#include "base/result.h"
#include "cli/app/context.h"
#include "cli/cmd/edge/workspace.h"
#include "cli/cmd/frame/frame.h"

namespace tollvane::cmd::edge {

using app::Context;
using app::Words;
using base::Error;
using frame::clean;

inline constexpr const char* kNodeHelp = "Operate on this node id (default: active node)";

// The node a command works on, with its workspace and folder.
struct Target {
  Workspace ws;
  std::int64_t id = 0;
  fs::path dir;
};

// The node that --node names, or the active one when it is 0.
base::Result<Target> target(Context& ctx, std::int64_t nodeFlag);

// A node that must have been registered here: its node.json, then docker.
struct Local {
  Target t;
  nodeMeta meta;
};

base::Result<Local> localNode(Context& ctx, std::int64_t nodeFlag);

// A sub-command's option set whose first option is --node; the command adds
// its own options to `fs` before parsing.
class NodeOptions {
 public:
  NodeOptions(Context& ctx, const std::string& name, const std::string& nodeHelp = kNodeHelp);

  base::FlagSet fs;

  // The --node value once parsed.
  std::int64_t node() const { return *node_; }
  // Parses words that hold no positional word, then finds the node.
  base::Result<Target> parseTarget(const Words& words);
  // The same for a node that must be registered here.
  base::Result<Local> parseLocal(const Words& words);

 private:
  Context& ctx_;
  std::int64_t* node_;
};

}  // namespace tollvane::cmd::edge
