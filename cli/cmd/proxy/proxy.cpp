#include "cli/cmd/proxy/proxy.h"

#include <chrono>
#include <ostream>
#include <thread>

#include "base/flags.h"
#include "base/fs.h"
#include "base/gofmt.h"
#include "base/http.h"
#include "base/platform/descriptors.h"
#include "base/platform/process.h"
#include "base/platform/stop_signals.h"
#include "base/server.h"
#include "cli/cmd/proxy/configure.h"
#include "cli/cmd/proxy/pid_file.h"
#include "cli/cmd/proxy/status_render.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/procstate/procstate.h"
#include "sdk/config/config.h"
#include "sdk/sanitizer/file_config.h"
#include "sdk/sanitizer/server.h"

namespace tollvane::cmd::proxy {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kDetachWait = 2s;
constexpr std::chrono::milliseconds kPoll = 100ms;
constexpr std::chrono::milliseconds kTermWait = 3s;
// How long a start waits for another start that holds the lock.
constexpr std::chrono::milliseconds kLockWait = 1s;

base::Error withUsage(const base::Error& cause) { return base::errorf("%w\n\n%s", {cause, usageText()}); }

// "host:port" split at its last colon into the IP a connection goes to and
// the port; "localhost" and bracketed IPv6 hosts are taken apart.
bool dialTarget(const std::string& address, std::string& ip, std::uint16_t& port) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  ip = address.substr(0, colon);
  if (ip.size() >= 2 && ip.front() == '[' && ip.back() == ']') ip = ip.substr(1, ip.size() - 2);
  if (ip.empty() || ip == "localhost") ip = "127.0.0.1";
  const std::string p = address.substr(colon + 1);
  if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
  const int n = std::stoi(p);
  if (n <= 0 || n > 65535) return false;
  port = static_cast<std::uint16_t>(n);
  return true;
}

// Something answers a TCP connection on the address within 250 ms.
bool portOccupied(const std::string& address) {
  std::string ip;
  std::uint16_t port = 0;
  if (!dialTarget(address, ip, port)) return false;
  return base::server::canConnect(ip, port, 250ms);
}

// The lock a serving proxy holds for its whole life: two starts at once
// leave one proxy, never a second one that lost the PID file.
base::Result<base::FileLock> takeStartLock(const config::Store& store) {
  auto dir = store.Dir();
  if (!dir) return dir.error();
  if (base::Error e = base::ensureDir(*dir)) return e;
  return base::FileLock::acquire(*dir / "sanitizer.lock", kLockWait);
}

base::Error alreadyRunning(int pid) {
  return base::errorf("sanitizer proxy already running (pid=%d); use 'tollvane proxy stop' to stop it", {pid});
}

base::Error serveForeground(app::Context& ctx, const std::string& listen, const std::string& upstream, int parentPID) {
  auto lock = takeStartLock(ctx.config);
  if (!lock) {
    if (base::is(lock.error(), base::ErrLockTimeout)) {
      const PIDRecord r = readPIDFile(ctx.config);
      return alreadyRunning(r.present ? r.pid : 0);
    }
    return base::wrap(lock.error(), "lock sanitizer start");
  }
  // Checked again under the lock: a start that won the race has written it.
  if (const PIDRecord r = readPIDFile(ctx.config);
      r.present && r.pid != platform::currentPid() && procstate::Alive(r.pid)) {
    return alreadyRunning(r.pid);
  }
  auto dir = ctx.configDir();
  if (!dir) return dir.error();
  auto fileCfg = sanitizer::LoadFileConfig(*dir);
  if (!fileCfg) return fileCfg.error();
  const sanitizer::Detectors detectors = fileCfg->BuildDetectors();
  auto server = sanitizer::Server::New(sanitizer::Config{
      .Listen = listen, .UpstreamBase = upstream, .Detectors = detectors, .ParentPID = parentPID, .ConfigDir = *dir});
  if (!server) return server.error();
  auto bound = (*server)->Listen();
  if (!bound) return base::errorf("listen %s: %w", {listen, bound.error()});
  const int self = platform::currentPid();
  if (base::Error e = writePIDFile(ctx.config, self, *bound)) return base::errorf("write pid file: %w", {e});
  struct RemoveRecord {
    const config::Store& store;
    int pid;
    ~RemoveRecord() { removePIDFileOf(store, pid); }
  } removeRecord{ctx.config, self};

  auto signals = platform::SignalStop::start();
  if (!signals) return signals.error();
  const std::stop_callback fromRun(ctx.stop, [s = signals->get()] { s->requestStop(); });
  ctx.out << i18n::Tf("proxy.start_listening", {*bound}) << "\n";
  ctx.out << i18n::Tf("proxy.start_upstream", {upstream}) << "\n";
  ctx.out << i18n::Tf("proxy.start_detectors", {detectors.size()}) << "\n";
  ctx.out << i18n::Tf("proxy.start_point_sdk", {*bound}) << "\n";
  ctx.out << i18n::T("proxy.start_ctrl_c") << "\n\n";
  ctx.out.flush();
  return (*server)->Serve(ctx.call().withStop((*signals)->token()));
}

// Starts `proxy start` again as a detached copy of this program and waits
// until that copy has recorded itself and answers its health check.
base::Error reexecDetached(app::Context& ctx, const std::string& listen, const std::string& upstream, int parentPID) {
  auto self = platform::currentExecutable();
  if (!self) return base::errorf("locate self for detach: %w", {self.error()});
  auto logPath = ctx.config.EnsureLogPath("sanitizer.log");
  if (!logPath) return logPath.error();
  auto fd = platform::openPrivateAppend(*logPath);
  if (!fd) return base::errorf("open sanitizer log %s: %w", {logPath->string(), fd.error()});
  platform::closeDescriptor(*fd);
  std::vector<std::string> argv = {self->string(), "proxy", "start", "--listen", listen, "--upstream", upstream};
  if (parentPID > 0) {
    argv.push_back("--parent-pid");
    argv.push_back(std::to_string(parentPID));
  }
  auto child =
      ctx.processes.spawn({.argv = argv, .in = platform::Stdio::Null, .detach = true, .appendOutput = *logPath});
  if (!child) return base::errorf("spawn detached proxy: %w", {child.error()});

  const auto deadline = std::chrono::steady_clock::now() + kDetachWait;
  while (std::chrono::steady_clock::now() < deadline) {
    // A copy that gave up (the port, the lock, the configuration) says why in the log.
    if (auto ended = child->tryWait(); ended && ended->has_value()) break;
    const PIDRecord r = readPIDFile(ctx.config);
    if (r.present && r.pid == child->pid() && !r.address.empty() && sanitizerHealthAt(r.address)) {
      ctx.out << i18n::Tf("proxy.started_pid", {child->pid(), r.address}) << "\n";
      ctx.out << i18n::Tf("proxy.started_logs", {logPath->string()}) << "\n";
      ctx.out.flush();
      return {};
    }
    if (base::Error e = ctx.call().sleepFor(kPoll)) return e;
  }
  return base::errorf("detached proxy did not become healthy within 2s; check %s for errors", {logPath->string()});
}

// False as well when `until` ended first.
bool waitGone(const base::Context& until, int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (procstate::Alive(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (until.sleepFor(kPoll)) return false;
  }
  return true;
}

}  // namespace

std::string usageText() {
  return "tollvane proxy — local sanitizer proxy\n"
         "\n"
         "USAGE:\n"
         "  tollvane proxy start [flags]   run the sanitizer proxy\n"
         "  tollvane proxy stop            stop a running proxy (uses the PID file)\n"
         "  tollvane proxy status          show running stats\n"
         "  tollvane proxy configure       interactive detector + custom-pattern setup\n"
         "  tollvane proxy help            show this message\n"
         "\n"
         "START FLAGS:\n"
         "  --listen <addr>     bind address (default 127.0.0.1:8888)\n"
         "  --upstream <url>    upstream gateway (default from credentials or settings, else the global API base)\n"
         "  --detach            re-run in the background and return; writes the PID file for a later\n"
         "                      'tollvane proxy stop'; logs go to sanitizer.log in the config directory\n"
         "\n"
         "The proxy replaces sensitive substrings (API keys, PEM private keys, credit cards, Chinese IDs, …)\n"
         "in requests to the gateway with stable placeholders, forwards them upstream and restores them on\n"
         "the way back. The mapping table lives only in this process: it is dropped on exit and never\n"
         "written to disk or sent anywhere.\n"
         "\n"
         "Detector toggles and custom regex patterns live in sanitizer.json; edit them with\n"
         "'tollvane proxy configure'.\n"
         "\n"
         "Point your SDK at the listen address. 'tollvane use <tool>' does not use this command: it runs\n"
         "its own sanitizer for the launched tool's lifetime.";
}

std::string portOf(const std::string& address) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) return address;
  return address.substr(colon + 1);
}

base::Error Run(app::Context& ctx, const app::Words& args) {
  if (args.empty()) return base::errorf("missing subcommand\n\n%s", {usageText()});
  const std::string& sub = args.front();
  if (app::isHelpWord(sub)) {
    ctx.out << usageText() << "\n";
    return {};
  }
  const app::Words rest(args.begin() + 1, args.end());
  if (sub == "start") return proxyStart(ctx, rest);
  if (sub == "stop") return proxyStop(ctx, rest);
  if (sub == "status") return proxyStatus(ctx, rest);
  if (sub == "configure") return proxyConfigure(ctx, rest);
  return base::errorf("unknown 'proxy' subcommand %q\n\n%s", {sub, usageText()});
}

base::Error proxyStart(app::Context& ctx, const app::Words& args) {
  base::FlagSet fs("start");
  fs.setOutput(nullptr);
  std::string* listen = fs.String("listen", std::string(sanitizer::kDefaultListen), "address to bind");
  std::string* upstream = fs.String("upstream", "", "upstream gateway (default from credentials)");
  bool* detach = fs.Bool("detach", false, "run in background; write PID file; return immediately");
  std::int64_t* parentPID =
      fs.Int("parent-pid", 0, "shut down when this pid exits (auto-cleanup for a script that --detach'd this proxy)");
  if (base::Error e = fs.Parse(args)) return withUsage(e);
  if (base::Error e = base::noPositional(fs.Args())) return e;
  if (listen->empty()) return base::Error::New("--listen cannot be empty");
  // An address the sanitizer would refuse is refused before anything is
  // opened toward it: the probe below must never reach another machine.
  if (base::Error e = sanitizer::requireLoopback(*listen)) return e;
  const bool listenGiven = fs.Visited("listen");
  const bool detachGiven = fs.Visited("detach");

  if (const PIDRecord r = readPIDFile(ctx.config); r.present) {
    if (procstate::Alive(r.pid)) return alreadyRunning(r.pid);
    (void)removePIDFile(ctx.config);
  }
  bool background = *detach;
  if (!detachGiven && ctx.interactive()) {
    auto answer = ctx.prompter.yesNo(i18n::T("proxy.detach_prompt"), true);
    if (!answer) return answer.error();
    background = *answer;
  }
  std::string address = *listen;
  if (portOccupied(address)) {
    if (listenGiven) {
      return base::errorf(
          "listen %s is held by another process; pick a different --listen or stop the foreign service ('lsof "
          "-iTCP:%s -sTCP:LISTEN' will name it)",
          {address, portOf(address)});
    }
    // The default port is taken: any free loopback port will do, and the
    // PID file records which one the proxy got.
    address = "127.0.0.1:0";
  }
  const std::string up = ctx.config.ResolveAPIBase(*upstream);
  const int parent = static_cast<int>(*parentPID);
  if (background) return reexecDetached(ctx, address, up, parent);
  return serveForeground(ctx, address, up, parent);
}

base::Error proxyStop(app::Context& ctx, const app::Words& args) {
  base::FlagSet fs("stop");
  fs.setOutput(nullptr);
  if (base::Error e = fs.Parse(args)) return e;
  if (base::Error e = base::noPositional(fs.Args())) return e;
  const PIDRecord r = readPIDFile(ctx.config);
  if (!r.present) {
    ctx.out << i18n::T("proxy.stop_not_running") << "\n";
    return {};
  }
  // Only a process proven to be the proxy is ever signalled: its recorded
  // address answers the sanitizer's health check, or (for a record without
  // an address) it runs this very program. A bare pid may name anything by now.
  const bool proven = r.address.empty() ? procstate::Alive(r.pid) && isOwnProgram(r.pid) : sanitizerHealthAt(r.address);
  auto stale = [&] {
    removePIDFileOf(ctx.config, r.pid);
    ctx.out << i18n::T("proxy.stop_was_not_running") << "\n";
    return base::Error();
  };
  if (!proven) return stale();
  if (base::Error e = platform::terminateProcess(r.pid, false)) {
    if (base::is(e, platform::ErrProcessDone) || !procstate::Alive(r.pid)) return stale();
    return base::errorf("signal pid %d: %w", {r.pid, e});
  }
  ctx.out << i18n::Tf("proxy.stop_sent_sigterm", {r.pid});
  ctx.out.flush();
  // The proxy ends on the termination signal (removing its record); one that
  // does not is ended by force after the first wait.
  bool gone = waitGone(ctx.call(), r.pid, kTermWait);
  // A stopped run leaves the proxy to its termination signal.
  if (base::Error e = ctx.call().err()) return e;
  if (!gone) {
    (void)platform::terminateProcess(r.pid, true);
    gone = waitGone(ctx.call(), r.pid, kTermWait);
  }
  if (!gone) {
    ctx.out << i18n::T("proxy.stop_still_alive") << "\n";
    return {};
  }
  removePIDFileOf(ctx.config, r.pid);
  ctx.out << i18n::T("proxy.stop_stopped") << "\n";
  return {};
}

base::Error proxyStatus(app::Context& ctx, const app::Words& args) {
  base::FlagSet fs("status");
  fs.setOutput(nullptr);
  std::string* listen = fs.String("listen", "", "address to probe (default: from PID file, else 127.0.0.1:8888)");
  if (base::Error e = fs.Parse(args)) return withUsage(e);
  if (base::Error e = base::noPositional(fs.Args())) return e;
  std::string address = *listen;
  if (address.empty()) {
    const PIDRecord r = readPIDFile(ctx.config);
    address = r.present && !r.address.empty() ? r.address : std::string(sanitizer::kDefaultListen);
  }
  base::http::Client client(base::http::ClientOptions{.timeout = 2s, .noProxy = true});
  auto got =
      client.send(ctx.call(), base::http::Request("GET", "http://" + address + "/__sanitizer/status"), 16u << 20);
  if (!got) {
    ctx.err << i18n::T("proxy.status_not_running") << "\n" << i18n::T("proxy.status_start_hint") << "\n";
    return base::errorf("sanitizer proxy is not running at %s", {address});
  }
  const std::string contentType = got->headers.get("Content-Type");
  if (got->status != 200 || !looksLikeSanitizerJSON(got->body, contentType)) {
    ctx.err << i18n::Tf("proxy.status_wrong_server_line1", {address, got->status, contentType});
    ctx.err << i18n::T("proxy.status_wrong_server_line2") << "\n";
    ctx.err << i18n::Tf("proxy.status_wrong_server_line3", {portOf(address)}) << "\n";
    return base::errorf("service at %s is not the Tollvane sanitizer", {address});
  }
  renderSanitizerStatus(ctx.out, got->body);
  return {};
}

}  // namespace tollvane::cmd::proxy
