#include "cli/cmd/use/transparent.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/use/launch_log.h"
#include "sdk/config/config.h"
#include "sdk/connector/connector.h"

namespace tollvane::cmd {

namespace fs = std::filesystem;

namespace {

constexpr auto kStaleBundleAge = std::chrono::hours(744);  // 31 days
constexpr auto kReadyLimit = std::chrono::seconds(2);
constexpr const char* kProxyUser = "tollvane";

// A new file "ca-<random>.pem" in dir, created exclusively.
base::Result<std::pair<std::FILE*, fs::path>> createBundleFile(const fs::path& dir) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto random = base::randomHex(8);
    if (!random) return random.error();
    fs::path path = dir / ("ca-" + *random + ".pem");
    if (std::FILE* f = std::fopen(path.c_str(), "wbx")) return std::make_pair(f, path);
    if (errno != EEXIST) return base::Error::New("open " + path.string() + ": " + std::strerror(errno));
  }
  return base::Error::New("no unused bundle name");
}

base::Error writeAll(std::FILE* f, std::string_view data) {
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
    return base::Error::New(std::strerror(errno));
  }
  return {};
}

}  // namespace

std::string transparentTopology(const std::string& connectorURL, const std::vector<std::string>& hops,
                                const std::string& apiBase) {
  std::string out = connectorURL;
  for (const std::string& h : hops) out += " → " + h;
  return out + " → " + apiBase;
}

void sweepStaleConnectorCABundles(const config::Store& store) {
  auto dir = store.Dir();
  if (!dir) return;
  std::error_code ec;
  fs::directory_iterator it(*dir / "connector", ec);
  if (ec) return;
  const auto cutoff = fs::file_time_type::clock::now() - kStaleBundleAge;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory(ec) || !name.starts_with("ca-") || !name.ends_with(".pem")) continue;
    const auto modified = fs::last_write_time(entry.path(), ec);
    if (!ec && modified < cutoff) fs::remove(entry.path(), ec);
  }
}

base::Result<std::string> writeTransparentCABundle(const app::Environment& env, const config::Store& store,
                                                   const std::string& caPEM) {
  auto cfg = store.Dir();
  if (!cfg) return base::errorf("resolve Tollvane config directory: %w", {cfg.error()});
  const fs::path dir = *cfg / "connector";
  if (base::Error e = base::ensureDir(dir, 0700)) return base::errorf("create connector config directory: %w", {e});
  auto created = createBundleFile(dir);
  if (!created) return base::errorf("create connector CA bundle: %w", {created.error()});
  auto [fd, path] = *created;
  auto fail = [&, fd = fd, path = path](base::Error e) -> base::Result<std::string> {
    std::fclose(fd);
    std::error_code ec;
    fs::remove(path, ec);
    return e;
  };
  std::error_code permErr;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, permErr);
  if (permErr) return fail(base::errorf("secure connector CA bundle: %w", {base::Error::New(permErr.message())}));
  if (base::Error e = writeAll(fd, caPEM)) return fail(base::errorf("write connector CA bundle: %w", {e}));
  std::set<std::string> seen = {path.string()};
  for (const char* var : {"NODE_EXTRA_CA_CERTS", "CODEX_CA_CERTIFICATE", "SSL_CERT_FILE"}) {
    const std::string value = env.trimmed(var);
    if (value.empty()) continue;
    std::error_code ec;
    fs::path abs = fs::absolute(value, ec);
    const std::string key = ec ? std::string() : abs.lexically_normal().string();
    if (!seen.insert(key).second) continue;
    auto data = key.empty() ? base::Result<std::string>(base::Error::New("no path")) : base::readFile(key);
    if (!data || data->empty()) continue;
    if (base::Error e = writeAll(fd, "\n"); e) return fail(base::errorf("extend connector CA bundle: %w", {e}));
    if (base::Error e = writeAll(fd, *data); e) return fail(base::errorf("extend connector CA bundle: %w", {e}));
  }
  if (std::fclose(fd) != 0) {
    std::error_code ec;
    fs::remove(path, ec);
    return base::errorf("close connector CA bundle: %w", {base::Error::New(std::strerror(errno))});
  }
  return path.string();
}

base::Result<transparentConnectorSession> startTransparentConnector(const app::Environment& env, const config::Store& store,
                                                                    const std::string& upstream,
                                                                    const std::string& relayDestination,
                                                                    const std::string& relayKey) {
  sweepStaleConnectorCABundles(store);
  auto registry = connector::Registry::New(connector::DefaultTargets());
  if (!registry) return base::errorf("build transparent connector registry: %w", {registry.error()});
  auto log = LaunchLogger::open(store, "connector.log");
  // The connector spends the relay key: only this launch's tool, which is
  // given the credential in its proxy URL, may use it.
  auto secret = base::randomHex(16);
  if (!secret) {
    log->close();
    return base::errorf("construct transparent connector: %w", {secret.error()});
  }
  auto server = connector::Server::New({.upstream = upstream,
                                        .relayDestination = relayDestination,
                                        .token = relayKey,
                                        .registry = *registry,
                                        .logger = [log](const std::string& line) { log->line(line); },
                                        .proxyCredential = std::string(kProxyUser) + ":" + *secret});
  if (!server) {
    log->close();
    return base::errorf("construct transparent connector: %w", {server.error()});
  }
  std::shared_ptr<connector::Server> conn = *server;
  if (base::Error e = conn->Serve("127.0.0.1", 0)) {
    log->close();
    return base::errorf("bind transparent connector loopback listener: %w", {e});
  }
  auto bundle = writeTransparentCABundle(env, store, conn->CACertificatePEM());
  if (!bundle) {
    conn->Shutdown();
    log->close();
    return bundle.error();
  }
  const std::string caPath = *bundle;
  auto once = std::make_shared<std::once_flag>();
  auto stop = [once, conn, caPath, log] {
    std::call_once(*once, [&] {
      conn->Shutdown();
      std::error_code ec;
      fs::remove(caPath, ec);
      log->close();
    });
  };
  const std::string address = conn->address();
  const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
  for (;;) {
    base::Error err = conn->probe(std::chrono::milliseconds(100));
    if (!err) break;
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      return base::errorf("transparent connector did not become ready: %w", {err});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  transparentConnectorSession s;
  s.proxyURL = "http://" + address;
  s.credentialProxyURL = "http://" + std::string(kProxyUser) + ":" + *secret + "@" + address;
  s.caPath = caPath;
  s.stop = stop;
  return s;
}

base::Result<transparentLaunch> startTransparentLaunch(const app::Environment& env, const config::Store& store,
                                                       const tools::Tool& tool,
                                                       const std::string& upstream, const std::string& relayDestination,
                                                       const std::string& relayKey) {
  auto session = startTransparentConnector(env, store, upstream, relayDestination, relayKey);
  if (!session) return session.error();
  auto tenv = tool.TransparentEnv(session->proxyURL, session->caPath);
  if (!tenv) {
    session->stop();
    return tenv.error();
  }
  transparentLaunch out;
  out.env = std::move(tenv->env);
  // The environment builder checked the plain loopback URL; the tool gets it
  // with the launch's credential.
  for (const char* var : {"HTTPS_PROXY", "https_proxy"}) {
    if (out.env.contains(var)) out.env[var] = session->credentialProxyURL;
  }
  out.unsetEnv = std::move(tenv->remove);
  out.session = std::move(*session);
  return out;
}

}  // namespace tollvane::cmd
