// The two local web agents (DeepSeek Harness and Pi Web): their page on a
// fixed loopback address, a short probe that only an answering page of the
// right agent passes, and `web_agent_open`, which opens that page, starting
// the agent through the sidecar's `use` command first when it is not
// answering yet. An agent the app starts runs in a process group of its
// own, recorded in WebAgentState; a start that does not answer in time is
// stopped with its whole group.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/platform/process.h"
#include "desktop/src/auth/auth_state.h"
#include "desktop/src/handoff/handoff_state.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/detection_context.h"

namespace tollvane::desktop {

// Stops every agent the state recorded, each with its whole process group,
// and forgets them. The app calls it at sign-out (an agent runs on the
// signed-in account's relay key) and when it quits; the state's destructor
// does the same.
void stop_web_agents(WebAgentState& state);

}  // namespace tollvane::desktop

namespace tollvane::desktop::handoff {

struct WebAgentSpec {
  targets::WebAgent agent;
  std::string_view target_id;
  std::uint16_t port;         // on 127.0.0.1
  std::string_view page_url;  // no trailing slash
  std::string_view title;     // the page's title element, searched byte for byte
  std::string_view sidecar_tool;
  std::string_view data_variable;
  std::string_view default_folder;  // below the user profile folder, "/"-separated
  bool no_open = false;             // sets PI_WEB_NO_OPEN=1
};
const WebAgentSpec& web_agent_spec(targets::WebAgent agent);

struct WebAgentTimings {
  std::chrono::milliseconds start_deadline{std::chrono::seconds(30)};
  std::chrono::milliseconds poll{200};
  std::chrono::milliseconds connect{200};
  std::chrono::milliseconds io{500};
};

// GET / on the agent's address: true only for a "HTTP/1.x 200 " answer that
// holds the agent's title element within its first 65,536 bytes.
bool probe_web_agent(targets::WebAgent agent, const WebAgentTimings& timings = {});

// The sidecar's `use <tool> --group auto` in the agent's data folder, PATH set
// to the CLI search folders, no standard streams, a process group of its own.
// "launch_failed" when PATH cannot be joined.
base::Result<platform::SpawnOptions> web_agent_command(const std::filesystem::path& sidecar, targets::WebAgent agent,
                                                       const std::filesystem::path& dataFolder,
                                                       const targets::DetectionContext& ctx,
                                                       const targets::TargetHost& host);

// Opens the agent's page, starting the agent first when needed (blocking).
// An answering page is opened only when the program listening on the
// agent's port belongs to the app's own user ("web_agent_port_foreign"
// otherwise). `signed_in` is asked again right before the start and while
// the page is awaited: a sign-out meanwhile, which stops the agents, ends
// the open with "not_signed_in".
base::Result<std::nullptr_t> open_or_start_web_agent(AppHandle& app, const targets::TargetHost& host,
                                                     WebAgentState& state, targets::WebAgent agent,
                                                     const std::function<bool()>& signed_in,
                                                     const WebAgentTimings& timings = {});

// The command: signed in (the cached flag), the agent detected as installed,
// then open_or_start_web_agent.
base::Result<std::nullptr_t> web_agent_open(AppHandle& app, const targets::TargetHost& host, AuthState& auth,
                                            WebAgentState& state, targets::WebAgent agent,
                                            const WebAgentTimings& timings = {});

}  // namespace tollvane::desktop::handoff
