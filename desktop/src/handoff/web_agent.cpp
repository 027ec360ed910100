#include "desktop/src/handoff/web_agent.h"

#include <system_error>
#include <thread>

#include "base/platform/socket_owner.h"
#include "base/tcp.h"
#include "desktop/src/targets/desktop_config/client_files.h"
#include "desktop/src/targets/detection.h"

namespace tollvane::desktop {

namespace {

// Ends an agent's whole process group. One that does not go within a few
// seconds is left to the background reaper rather than holding up the
// caller.
void stop_agent_group(platform::Child& child) {
  (void)child.kill(true);
  for (int i = 0; i < 50; ++i) {
    auto status = child.tryWait();
    if (!status || *status) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

void stop_web_agents(WebAgentState& state) {
  auto locked = state.running.lock();
  if (!locked) return;
  for (auto& [name, child] : **locked) stop_agent_group(child);
  (**locked).clear();
}

WebAgentState::~WebAgentState() { stop_web_agents(*this); }

}  // namespace tollvane::desktop

namespace tollvane::desktop::handoff {

namespace {

namespace fs = std::filesystem;
using targets::WebAgent;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kProbeReadCap = 65536;

const WebAgentSpec kSpecs[] = {
    {WebAgent::DeepseekHarness, "deepseek_harness", 3080, "http://127.0.0.1:3080", "<title>DeepSeek Harness</title>",
     "deepseek-harness", "DSH_HOME", ".dsh", false},
    {WebAgent::PiWeb, "pi_web", 30141, "http://127.0.0.1:30141", "<title>Pi Web</title>", "pi-web",
     "PI_CODING_AGENT_DIR", ".pi/agent", true},
};

std::string address(const WebAgentSpec& s) { return "127.0.0.1:" + std::to_string(s.port); }

base::Result<std::nullptr_t> open_web_agent_page(const targets::TargetHost& host, const WebAgentSpec& s) {
  if (!host.open_link || !host.open_link(std::string(s.page_url))) return commandError("open_failed");
  return nullptr;
}

// The answering page, opened only when the program listening on the agent's
// port is the user's own: another user who took the fixed port first can
// serve a page with the right title, and the browser would show theirs as
// the agent's. Whose it is cannot be told: refused the same.
base::Result<std::nullptr_t> open_own_page(const targets::TargetHost& host, const WebAgentSpec& s) {
  if (!platform::tcpListenerIsOwnUser({"127.0.0.1", s.port}).value_or(false))
    return commandError("web_agent_port_foreign");
  return open_web_agent_page(host, s);
}

// PATH as one value by the platform's rules: ";" between Windows folders (a
// folder holding ";" quoted, one holding a quote refused), ":" elsewhere (a
// folder holding ":" refused).
std::optional<std::string> joinPath(const std::vector<fs::path>& dirs, targets::TargetPlatform platform) {
  const bool windows = platform == targets::TargetPlatform::Windows;
  std::string out;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    std::string d = dirs[i].string();
    if (windows) {
      if (d.find('"') != std::string::npos) return std::nullopt;
      if (d.find(';') != std::string::npos) d = "\"" + d + "\"";
    } else if (d.find(':') != std::string::npos) {
      return std::nullopt;
    }
    if (i) out.push_back(windows ? ';' : ':');
    out += d;
  }
  return out;
}

// Drops the agent's entry; a process that has ended is reaped with it.
void forget(std::map<std::string, platform::Child>& running, const std::string& key) { running.erase(key); }

// Whether the recorded process still runs: true, false (ended), or nothing
// when its status cannot be read.
std::optional<bool> stillRunning(platform::Child& child) {
  auto status = child.tryWait();
  if (!status) return std::nullopt;
  return !status->has_value();
}

base::Result<fs::path> dataFolder(const targets::TargetHost& host, const WebAgentSpec& s) {
  if (auto v = host.nonEmptyEnv(std::string(s.data_variable))) return fs::path(*v);
  auto profile = targets::user_profile_folder(host);
  if (!profile) return commandError("invalid_request");
  return targets::join_relative_path(*profile, s.default_folder);
}

}  // namespace

const WebAgentSpec& web_agent_spec(WebAgent agent) { return kSpecs[static_cast<std::size_t>(agent)]; }

bool probe_web_agent(WebAgent agent, const WebAgentTimings& timings) {
  const WebAgentSpec& s = web_agent_spec(agent);
  auto conn = base::tcp::connect("127.0.0.1", s.port, timings.connect);
  if (!conn) return false;
  const std::string request = "GET / HTTP/1.1\r\nHost: " + address(s) + "\r\nConnection: close\r\n\r\n";
  if ((*conn)->writeAll(request, Clock::now() + timings.io)) return false;
  std::string got;
  char buf[8192];
  while (got.size() < kProbeReadCap) {
    auto n = (*conn)->read(buf, std::min(sizeof buf, kProbeReadCap - got.size()), Clock::now() + timings.io);
    if (!n || *n == 0) break;
    got.append(buf, *n);
  }
  (*conn)->close();
  if (got.size() < 13) return false;
  const std::string_view head(got.data(), 13);
  if (head != "HTTP/1.1 200 " && head != "HTTP/1.0 200 ") return false;
  return got.find(s.title) != std::string::npos;
}

base::Result<platform::SpawnOptions> web_agent_command(const fs::path& sidecar, WebAgent agent, const fs::path& folder,
                                                       const targets::DetectionContext& ctx,
                                                       const targets::TargetHost& host) {
  const WebAgentSpec& s = web_agent_spec(agent);
  auto path = joinPath(targets::cli_search_dirs(ctx, host), host.platform);
  if (!path) return commandError("launch_failed");
  platform::SpawnOptions opt;
  opt.argv = {sidecar.string(), "use", std::string(s.sidecar_tool), "--group", "auto"};
  opt.cwd = folder;
  platform::Env env = platform::currentEnv();
  platform::setEnv(env, "PATH", *path);
  if (s.no_open) platform::setEnv(env, "PI_WEB_NO_OPEN", "1");
  opt.env = std::move(env);
  opt.in = opt.out = opt.err = platform::Stdio::Null;
  opt.newProcessGroup = true;
  return opt;
}

base::Result<std::nullptr_t> open_or_start_web_agent(AppHandle& app, const targets::TargetHost& host,
                                                     WebAgentState& state, WebAgent agent,
                                                     const std::function<bool()>& signed_in,
                                                     const WebAgentTimings& timings) {
  const WebAgentSpec& s = web_agent_spec(agent);
  const std::string key(s.target_id);
  {
    auto locked = state.running.lock();
    if (!locked) return commandError("launch_failed");
    auto& running = **locked;
    if (auto it = running.find(key); it != running.end()) {
      auto alive = stillRunning(it->second);
      if (alive && *alive) {
        if (probe_web_agent(agent, timings)) return open_own_page(host, s);
        return commandError("launch_in_progress");
      }
      forget(running, key);
    }
    if (probe_web_agent(agent, timings)) return open_own_page(host, s);
    if (base::tcp::connect("127.0.0.1", s.port, timings.connect)) return commandError("web_agent_port_in_use");
    auto sidecar = app.sidecarPath();
    if (!sidecar) return commandError("sidecar_missing");
    auto folder = dataFolder(host, s);
    if (!folder) return folder.error();
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return commandError("launch_failed");
    auto command = web_agent_command(*sidecar, agent, *folder, targets::collect_detection_context(host), host);
    if (!command) return command.error();
    // Asked again under the lock that sign-out's stop of the agents takes:
    // a sign-out since the command's own check either comes before this
    // (and nothing starts) or finds the agent recorded (and stops it).
    if (!signed_in()) return commandError("not_signed_in");
    auto child = platform::spawn(*command);
    if (!child) return commandError("launch_failed");
    running.insert_or_assign(key, std::move(*child));
  }

  const auto deadline = Clock::now() + timings.start_deadline;
  for (;;) {
    if (probe_web_agent(agent, timings)) return open_own_page(host, s);
    {
      auto locked = state.running.lock();
      if (!locked) return commandError("launch_failed");
      auto& running = **locked;
      if (auto it = running.find(key); it != running.end()) {
        auto alive = stillRunning(it->second);
        if (!alive) return commandError("launch_failed");
        if (!*alive) {
          forget(running, key);
          return commandError("launch_failed");
        }
      } else {
        // Stopped meanwhile (by a sign-out, or the app's quit): its page
        // will not come.
        return commandError(signed_in() ? "launch_failed" : "not_signed_in");
      }
      if (Clock::now() >= deadline) {
        if (auto it = running.find(key); it != running.end()) {
          stop_agent_group(it->second);
          running.erase(it);
        }
        return commandError("launch_timeout");
      }
    }
    std::this_thread::sleep_for(timings.poll);
  }
}

base::Result<std::nullptr_t> web_agent_open(AppHandle& app, const targets::TargetHost& host, AuthState& auth,
                                            WebAgentState& state, WebAgent agent, const WebAgentTimings& timings) {
  if (!auth.signed_in.load()) return commandError("not_signed_in");
  const auto detected = targets::detect_targets(targets::collect_detection_context(host), host);
  const targets::DetectedTarget* entry = targets::find_detected(detected, web_agent_spec(agent).target_id);
  if (!entry || !entry->installed) return commandError("not_installed");
  try {
    return open_or_start_web_agent(
        app, host, state, agent, [&auth] { return auth.signed_in.load(); }, timings);
  } catch (...) {
    return commandError("launch_failed");
  }
}

}  // namespace tollvane::desktop::handoff
