#include "cli/cmd/edge/node_options.h"

#include <utility>

#include "cli/cmd/edge/compose.h"

namespace tollvane::cmd::edge {

base::Result<Target> target(Context& ctx, std::int64_t nodeFlag) {
  auto ws = Workspace::FromEnv(ctx.env);
  if (!ws.ok()) return ws.error();
  auto id = ws->selectNode(nodeFlag);
  if (!id.ok()) return id.error();
  fs::path dir = ws->nodeDir(*id);
  return Target{std::move(*ws), *id, std::move(dir)};
}

base::Result<Local> localNode(Context& ctx, std::int64_t nodeFlag) {
  auto t = target(ctx, nodeFlag);
  if (!t.ok()) return t.error();
  auto meta = t->ws.loadNodeMeta(t->id);
  if (!meta.ok()) return meta.error();
  if (Error e = ensureDocker(ctx.processes, ctx.env)) return e;
  return Local{std::move(*t), std::move(*meta)};
}

NodeOptions::NodeOptions(Context& ctx, const std::string& name, const std::string& nodeHelp)
    : fs(frame::flagSet(ctx, name)), ctx_(ctx), node_(fs.Int("node", 0, nodeHelp)) {}

base::Result<Target> NodeOptions::parseTarget(const Words& words) {
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  return target(ctx_, node());
}

base::Result<Local> NodeOptions::parseLocal(const Words& words) {
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  return localNode(ctx_, node());
}

}  // namespace tollvane::cmd::edge
