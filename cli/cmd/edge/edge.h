// `tollvane edge`: register this machine as an edge supplier node with the
// service and run the node's agent and ollama with docker compose.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "cli/app/context.h"
#include "sdk/api/client.h"

namespace tollvane::cmd::edge {

// The words after `edge`.
base::Error Run(app::Context& ctx, const app::Words& words);

// Node registration and the service-side sub-commands.
base::Error edgeRegister(app::Context& ctx, const app::Words& words);
base::Error edgeList(app::Context& ctx, const app::Words& words);
base::Error edgeRename(app::Context& ctx, const app::Words& words);
// pause ("disable") and resume ("enable").
base::Error edgeSetStatus(app::Context& ctx, const app::Words& words, const std::string& verb,
                          const std::string& action, const std::string& doneKey);

// The container sub-commands.
base::Error edgeStart(app::Context& ctx, const app::Words& words);
base::Error edgeUpdate(app::Context& ctx, const app::Words& words);
base::Error edgeStop(app::Context& ctx, const app::Words& words);
base::Error edgeLogs(app::Context& ctx, const app::Words& words);
base::Error edgeStatus(app::Context& ctx, const app::Words& words);
base::Error edgeModels(app::Context& ctx, const app::Words& words);
base::Error edgeRemove(app::Context& ctx, const app::Words& words);

// chat, coding, image, video, audio, render, embedding.
const std::vector<std::string>& knownWorkloads();
// Comma-separated names, trimmed and lower-cased, empty pieces skipped, order
// and duplicates kept; an unknown name fails.
base::Result<std::vector<std::string>> parseWorkloadsFlag(std::string_view text);
// The id passes when one of the user's nodes uses that channel, when none
// has a channel, or when the list cannot be fetched.
base::Error validateAttachToChannel(const app::Context& ctx, const api::Client& client, std::int64_t channelID);
// The one place the registration token is ever shown: the service created
// the node but node.json could not be written.
void printTokenRescue(app::Context& ctx, std::int64_t nodeID, const std::string& gateway, const std::string& token,
                      const std::string& metaPath);

// The model word among the words of `edge models pull|rm` and the words left.
struct ModelArg {
  std::string model;
  app::Words rest;
};
base::Result<ModelArg> resolveModelArg(app::Context& ctx, const std::string& op, const app::Words& words);

}  // namespace tollvane::cmd::edge
