// The transparent launch of Claude Code and Codex: the tool stays on its
// vendor's API origin with a placeholder credential and reaches the internet
// through the intercepting connector, which this launch runs on a loopback
// port for as long as the tool runs. The connector relays the vendor's model
// calls to the next hop with the relay key, which never reaches the tool.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::cmd {

struct transparentConnectorSession {
  std::string proxyURL;  // "http://127.0.0.1:<port>"
  // The same with the launch's proxy credential, as the tool is given it.
  std::string credentialProxyURL;
  std::string caPath;          // this launch's certificate bundle
  std::function<void()> stop;  // runs once; later calls wait for it
};

struct transparentLaunch {
  transparentConnectorSession session;
  tools::EnvMap env;
  std::vector<std::string> unsetEnv;
};

// Starts the connector (upstream: the next hop; relay destination: the API
// base) and gives the tool's transparent environment around it.
base::Result<transparentLaunch> startTransparentLaunch(const app::Environment& env, const config::Store& store,
                                                       const tools::Tool& tool,
                                                       const std::string& upstream, const std::string& relayDestination,
                                                       const std::string& relayKey);

base::Result<transparentConnectorSession> startTransparentConnector(const app::Environment& env, const config::Store& store,
                                                                    const std::string& upstream,
                                                                    const std::string& relayDestination,
                                                                    const std::string& relayKey);

// Writes "connector/ca-<random>.pem" in the configuration directory: the
// connector's CA, then the files NODE_EXTRA_CA_CERTS, CODEX_CA_CERTIFICATE
// and SSL_CERT_FILE name (each once), so the tool still trusts what it
// trusted before its CA variable was pointed at the bundle.
base::Result<std::string> writeTransparentCABundle(const app::Environment& env, const config::Store& store,
                                                   const std::string& caPEM);

// Removes bundles older than 31 days that launches left behind.
void sweepStaleConnectorCABundles(const config::Store& store);

// "<connector> → <hop> … → <API base>" for the launch log.
std::string transparentTopology(const std::string& connectorURL, const std::vector<std::string>& hops,
                                const std::string& apiBase);

}  // namespace tollvane::cmd
