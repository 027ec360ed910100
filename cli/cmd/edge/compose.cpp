#include "cli/cmd/edge/compose.h"

#include <charconv>

#include "base/deployment.h"
#include "base/fs.h"
#include "base/gofmt.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/cmd/edge/workspace.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd::edge {

namespace {

constexpr std::string_view kComposeFile = "docker-compose.yml";

base::Error exitError(const platform::ExitStatus& st) {
  if (st.exited()) return base::Error::New("exit status " + std::to_string(st.code));
  return base::Error::New("signal: " + std::to_string(st.signal));
}

}  // namespace

base::Result<Mode> parseMode(std::string_view text) {
  if (text.empty()) return Mode("auto");
  for (std::string_view m : {"auto", "nvidia", "rocm", "macos", "cpu"}) {
    if (text == m) return Mode(m);
  }
  return base::Error::New(i18n::T("edge.detect.invalid_mode"));
}

namespace {

// Searched on the command's PATH, the one its children get with the rest of
// its environment (env.all()), so a program found is the one started.
std::optional<fs::path> findProgram(const std::string& name, const app::Environment& env) {
  return platform::lookPath(name, platform::Env{{"PATH", env.get("PATH").value_or("")}});
}

}  // namespace

bool nvidiaQueryOK(app::ProcessRunner& procs, const app::Environment& env, std::chrono::milliseconds deadline) {
  platform::SpawnOptions o;
  o.argv = {"nvidia-smi", "-L"};
  o.env = env.all();
  o.in = platform::Stdio::Null;
  o.err = platform::Stdio::Null;
  auto r = procs.run(o, deadline);
  return r.ok() && !r->timedOut && r->status.exited() && r->status.code == 0 && !r->out.empty();
}

Mode detectMode(app::ProcessRunner& procs, const app::Environment& env, std::chrono::milliseconds nvidiaDeadline) {
  if (findProgram("nvidia-smi", env) && nvidiaQueryOK(procs, env, nvidiaDeadline)) return "nvidia";
  if (findProgram("rocminfo", env)) return "rocm";
  return "cpu";
}

std::int64_t bytesToGiBCeil(std::int64_t bytes) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  if (bytes <= 0) return 0;
  return bytes / kGiB + (bytes % kGiB != 0 ? 1 : 0);
}

std::int64_t memoryGBForMode(app::ProcessRunner& procs, const Mode& mode) {
  if (mode != "macos") return 0;
  platform::SpawnOptions o;
  o.argv = {"sysctl", "-n", "hw.memsize"};
  o.in = platform::Stdio::Null;
  o.err = platform::Stdio::Null;
  auto r = procs.run(o);
  if (!r.ok() || !r->status.exited() || r->status.code != 0) return 0;
  const std::string t = base::trimSpace(r->out);
  std::int64_t bytes = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), bytes);
  if (ec != std::errc() || p != t.data() + t.size()) return 0;
  return bytesToGiBCeil(bytes);
}

std::string modeDescription(const Mode& mode, bool detected) {
  if (!detected) return i18n::T("edge.start.desc_operator_set");
  if (mode == "nvidia") return i18n::T("edge.start.desc_nvidia");
  if (mode == "rocm") return i18n::T("edge.start.desc_rocm");
  if (mode == "cpu") return i18n::T("edge.start.desc_cpu");
  return "";
}

base::Error ensureDocker(app::ProcessRunner& procs, const app::Environment& env) {
  if (!findProgram("docker", env)) return base::Error::New(i18n::T("edge.docker.not_found"));
  platform::SpawnOptions o;
  o.argv = {"docker", "compose", "version"};
  o.env = env.all();
  o.in = platform::Stdio::Null;
  auto r = procs.run(o);
  base::Error failed;
  if (!r.ok()) {
    failed = r.error();
  } else if (!r->status.exited() || r->status.code != 0) {
    failed = exitError(r->status);
  }
  if (!failed) return {};
  const std::string output = r.ok() ? base::trimSpace(r->out + r->err) : std::string();
  return base::errorf(i18n::T("edge.docker.compose_v2_missing"), {failed, output});
}

base::Error runComposeCmd(app::ProcessRunner& procs, const app::Environment& env, const fs::path& nodeDir,
                          const std::string& project, const std::vector<std::string>& args) {
  platform::SpawnOptions o;
  o.argv = {"docker", "compose", "-p", project, "-f", std::string(kComposeFile)};
  o.env = env.all();
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.cwd = nodeDir;
  auto child = procs.spawn(o);
  if (!child.ok()) return child.error();
  auto st = child->wait();
  if (!st.ok()) return st.error();
  if (!st->exited() || st->code != 0) return exitError(*st);
  return {};
}

bool composeFileExists(const fs::path& nodeDir) {
  std::error_code ec;
  return fs::exists(nodeDir / kComposeFile, ec);
}

std::string composeProject(std::int64_t nodeID) { return "tollvane-edge-" + std::to_string(nodeID); }

std::string yamlStr(std::string_view s) {
  std::string q = base::quote(s);
  std::string out;
  out.reserve(q.size());
  for (char c : q) {
    out += c;
    if (c == '$') out += '$';
  }
  return out;
}

std::string joinComma(const std::vector<std::string>& items) { return base::join(items, ","); }

base::Result<std::string> renderCompose(composeData d) {
  if (d.AgentImage.empty()) d.AgentImage = std::string(deployment::kEdgeAgentImage);
  if (d.OllamaImage.empty()) d.OllamaImage = d.Mode == "rocm" ? "ollama/ollama:rocm" : "ollama/ollama:latest";
  d.OllamaHostNative = d.Mode == "macos";
  if (d.Mode.empty() || d.Mode == "auto") return base::Error::New("compose: the hardware mode must be resolved");

  const std::string id = std::to_string(d.NodeID);
  std::string y;
  y += "# Generated by `tollvane edge start`. Do not edit by hand.\n";
  y += "# `tollvane edge update` renders it again (or delete it and run `tollvane edge start`).\n";
  y += "# Agent image: " + yamlStr(d.AgentImage) + "\n";

  const auto agentHead = [&] {
    y += "  agent:\n";
    y += "    image: " + yamlStr(d.AgentImage) + "\n";
    y += "    container_name: tollvane-edge-" + id + "-agent\n";
    y += "    restart: unless-stopped\n";
  };
  const auto agentEnvHead = [&] {
    y += "    environment:\n";
    y += "      TOLLVANE_GATEWAY: " + yamlStr(d.Gateway) + "\n";
    y += "      TOLLVANE_NODE_ID: \"" + id + "\"\n";
    y += "      TOLLVANE_REGISTRATION_TOKEN: " + yamlStr(d.RegistrationToken) + "\n";
  };
  const auto agentTail = [&] {
    if (!d.Workloads.empty()) y += "      TOLLVANE_WORKLOADS: " + yamlStr(joinComma(d.Workloads)) + "\n";
    y += "    volumes:\n";
    y += "      - ./data/agent:/var/lib/tollvane-edge\n";
  };

  if (d.OllamaHostNative) {
    y += "\n";
    y += "# ollama runs natively on the host: Metal acceleration is not available through docker,\n";
    y += "# so this file carries only the agent. Install ollama on the host and start it as a\n";
    y += "# service before `tollvane edge start`.\n";
    y += "services:\n";
    agentHead();
    y += "    extra_hosts:\n";
    y += "      - \"host.docker.internal:host-gateway\"\n";
    agentEnvHead();
    y += "      OLLAMA_URL: \"http://host.docker.internal:11434\"\n";
    y += "      TOLLVANE_IDENTITY_PATH: \"/var/lib/tollvane-edge/identity.json\"\n";
    y += "      TOLLVANE_NODE_NAME: " + yamlStr(d.NodeName) + "\n";
    y += "      TOLLVANE_GPU_MODEL: \"Apple Silicon\"\n";
    y += "      TOLLVANE_PLATFORM: \"darwin/arm64\"\n";
    if (d.MemoryGB != 0) y += "      TOLLVANE_VRAM_GB: \"" + std::to_string(d.MemoryGB) + "\"\n";
    agentTail();
    return y;
  }

  y += "\n";
  y += "services:\n";
  y += "  ollama:\n";
  y += "    image: " + yamlStr(d.OllamaImage) + "\n";
  y += "    container_name: tollvane-edge-" + id + "-ollama\n";
  y += "    restart: unless-stopped\n";
  if (d.Mode == "nvidia") {
    y += "    deploy:\n";
    y += "      resources:\n";
    y += "        reservations:\n";
    y += "          devices:\n";
    y += "            - driver: nvidia\n";
    y += "              count: all\n";
    y += "              capabilities: [gpu]\n";
  } else if (d.Mode == "rocm") {
    y += "    devices:\n";
    y += "      - /dev/kfd\n";
    y += "      - /dev/dri\n";
    y += "    group_add:\n";
    y += "      - video\n";
  }
  y += "    volumes:\n";
  y += "      - ./data/ollama:/root/.ollama\n";
  y += "    healthcheck:\n";
  y += "      test: [\"CMD\", \"ollama\", \"list\"]\n";
  y += "      interval: 10s\n";
  y += "      timeout: 3s\n";
  y += "      retries: 5\n";
  agentHead();
  y += "    depends_on:\n";
  y += "      ollama:\n";
  y += "        condition: service_healthy\n";
  agentEnvHead();
  y += "      OLLAMA_URL: \"http://ollama:11434\"\n";
  y += "      TOLLVANE_IDENTITY_PATH: \"/var/lib/tollvane-edge/identity.json\"\n";
  y += "      TOLLVANE_NODE_NAME: " + yamlStr(d.NodeName) + "\n";
  agentTail();
  return y;
}

base::Result<fs::path> writeCompose(const fs::path& nodeDir, const composeData& d) {
  if (base::Error e = base::ensureDir(nodeDir / "data", 0755)) return e;
  auto text = renderCompose(d);
  if (!text.ok()) return text.error();
  const fs::path path = nodeDir / kComposeFile;
  if (base::Error e = atomicWriteNodeJSON(path, *text)) return base::errorf(i18n::T("edge.compose.write_failed"), {e});
  return path;
}

}  // namespace tollvane::cmd::edge
