// The installer download (`desktop_client_install`'s streaming path: TLS
// from a loopback host, every chunk written to the file and hashed with
// SHA-512, the digest checked at the end) against curl fetching the same
// 100 MiB file from the same host to /dev/null, in the same run. Ours must
// keep at least 80% of curl's rate; the peak resident size it adds is
// reported as "rss_growth_mib" and must stay flat (a few chunks, not the file).
//
//   build/bench/installer_download_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/crypto.h"
#include "base/deployment.h"
#include "desktop/src/handoff/installer_download.h"
#include "tests/support/scripted_https_host.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace handoff = tollvane::desktop::handoff;
namespace targets = tollvane::desktop::targets;
using tollvane::testsupport::ScriptedHTTPSHost;
using tollvane::testsupport::ScriptedReply;

constexpr std::size_t kSize = std::size_t{100} << 20;
const std::string kHost(tollvane::deployment::kChatboxDownloadHost);
const std::string kPath = "/releases/bench-Setup.exe";

struct Fixture {
  tollvane::testsupport::TempDir dir;
  tollvane::testsupport::TestPKI pki;
  std::unique_ptr<ScriptedHTTPSHost> host;
  std::string digest;
  std::string port;

  Fixture() {
    pki = tollvane::testsupport::makeTestPKI(dir / "pki", {kHost});
    host = std::make_unique<ScriptedHTTPSHost>(pki);
    std::string body(kSize, '\0');
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i < kSize; i += 8) {
      const auto v = rng();
      std::memcpy(body.data() + i, &v, 8);
    }
    digest = tollvane::base::sha512(body);
    host->route(kPath, ScriptedReply::Text(std::move(body)));
    port = host->url().substr(host->url().rfind(':') + 1);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

long max_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_InstallerDownload_Ours(benchmark::State& state) {
  auto& f = fixture();
  handoff::InstallerDownloadSettings settings;
  settings.caFile = f.pki.rootCert;
  settings.connectTo = {kHost + ":443:127.0.0.1:" + f.port};
  settings.noProxy = true;
  const std::string digest = f.digest;
  settings.lookup = [digest](targets::DesktopInstaller,
                             targets::TargetPlatform) -> tollvane::base::Result<handoff::InstallerSpec> {
    handoff::InstallerSpec spec;
    spec.check = handoff::InstallerSha512{kSize, digest};
    spec.url = *tollvane::base::parseWebURL("https://" + kHost + kPath);
    spec.file_name = "bench-Setup.exe";
    return spec;
  };
  targets::TargetHost host;
  host.platform = targets::TargetPlatform::Windows;
  const std::string local = (f.dir / "local").string();
  host.getenv = [local](const std::string& name) -> std::optional<std::string> {
    if (name == "LOCALAPPDATA") return local;
    return std::nullopt;
  };
  host.open_link = [](const std::string&) { return true; };
  // One download first: the in-process host copies the 100 MiB reply for
  // each request, which must not count as the download's own growth.
  if (!handoff::desktop_client_install(host, targets::DesktopInstaller::Chatbox, settings))
    return state.SkipWithError("warm-up download failed");
  const long before = max_rss_kib();
  for (auto _ : state) {
    auto r = handoff::desktop_client_install(host, targets::DesktopInstaller::Chatbox, settings);
    if (!r) return state.SkipWithError(("download failed: " + tollvane::desktop::codeOf(r)).c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  state.counters["rss_growth_mib"] = static_cast<double>(max_rss_kib() - before) / 1024.0;
}
BENCHMARK(BM_InstallerDownload_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InstallerDownload_Curl(benchmark::State& state) {
  auto& f = fixture();
  const std::string cmd = "curl -sS --fail -o /dev/null --noproxy '*' --cacert '" + f.pki.rootCert + "' --connect-to " +
                          kHost + ":443:127.0.0.1:" + f.port + " https://" + kHost + kPath;
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_InstallerDownload_Curl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
