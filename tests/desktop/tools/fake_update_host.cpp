// The release hosts for the window's update case, on loopback with a test
// CA: a release manifest offering 0.29.0 for this platform, the package (a
// gzip'd tar of a new app and sidecar, about 2 MiB so that the download
// reports progress in several pieces) signed by Debian's minisign with a key
// made for the run, and the release notes. Makes everything in the folder
// given, prints one line
//   <manifest URL> <notes URL> <CA file> <public-key file>
// and serves until its standard input closes.
#include <unistd.h>

#include <iostream>
#include <random>

#include "base/fs.h"
#include "base/json.h"
#include "desktop/src/update/manifest.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/scripted_https_host.h"
#include "tests/support/tar_writer.h"
#include "tests/support/tls_certs.h"

using namespace tollvane;
using testsupport::ScriptedReply;
using testsupport::TarSpec;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fake_update_host <folder>\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const auto pki = testsupport::makeTestPKI(dir, {"localhost"});
  const auto key = testsupport::makeMinisignKey(dir, "release");
  if (pki.rootCert.empty() || key.publicKeyFileText.empty()) return 1;

  // Bytes that do not compress away, so the package is as large as its app.
  std::mt19937 random(29);
  std::string app = "app 0.29.0\n";
  while (app.size() < (std::size_t{2} << 20)) app.push_back(static_cast<char>(random()));
  const std::string package = testsupport::makeTarGz(
      {TarSpec::File("tollvane_connect", app), TarSpec::File("tollvane-sidecar", "sidecar 0.29.0\n")});
  const auto packageFile = dir / "package.tar.gz";
  if (base::writeFileAtomic(packageFile, package, {})) return 1;
  const std::string signature = testsupport::minisignSign(key, packageFile, "timestamp:1765000000 version:0.29.0");

  testsupport::ScriptedHTTPSHost host(pki);
  base::ojson manifest = base::ojson::object();
  manifest["version"] = "0.29.0";
  manifest["notes"] = "";
  manifest["pub_date"] = "2026-12-01T10:00:00Z";
  manifest["platforms"][desktop::currentPlatformKey()] = {{"url", host.url() + "/pkg.tar.gz"},
                                                          {"signature", signature}};
  base::ojson notes = {{"version", "0.29.0"},
                       {"locales", {{"en", "Faster start-up.\nThe tools list remembers its filter."}}}};
  host.route("/latest.json", ScriptedReply::Text(manifest.dump()));
  host.route("/release-notes.json", ScriptedReply::Text(notes.dump()));
  host.route("/pkg.tar.gz", ScriptedReply::Text(package));

  std::cout << host.url() << "/latest.json " << host.url() << "/release-notes.json " << pki.rootCert << " "
            << key.publicKeyFile.string() << std::endl;
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}
