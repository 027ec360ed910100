#include "cli/cmd/edge/edge.h"

#include "cli/cmd/frame/frame.h"

namespace tollvane::cmd::edge {

using app::Context;
using app::Words;

base::Error Run(Context& ctx, const Words& words) {
  const auto status = [](std::string verb, std::string action, std::string doneKey) {
    return [=](Context& c, const Words& w) { return edgeSetStatus(c, w, verb, action, doneKey); };
  };
  static const frame::Package pkg{
      .word = "edge",
      .path = "tollvane edge",
      .usageKey = "edge.usage.text",
      .subs = {{"register", edgeRegister},
               {"list", edgeList},
               {"ls", edgeList},
               {"rename", edgeRename},
               {"pause", status("pause", "disable", "edge.pause.done")},
               {"resume", status("resume", "enable", "edge.resume.done")},
               {"start", edgeStart},
               {"update", edgeUpdate},
               {"stop", edgeStop},
               {"logs", edgeLogs},
               {"status", edgeStatus},
               {"models", edgeModels},
               {"remove", edgeRemove}},
  };
  return frame::dispatch(ctx, words, pkg);
}

}  // namespace tollvane::cmd::edge
