/*
 * Runs the openssl command through the shell to make a short-lived certificate chain for TLS
 * tests. makeTestPKI writes the extension files, has a root sign an intermediate and the
 * intermediate sign a leaf, joins leaf and intermediate into one chain file, and takes a pin from
 * each certificate with spkiPinOfPEM. The commands read files that earlier ones left in the
 * folder, so their order matters.
 */
#include "tests/support/tls_certs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tollvane::testsupport {

namespace {

// The command's own output goes to /dev/null, so the test failure names the command but not
// openssl's reason.
bool run(const std::string& cmd) {
  std::string full = cmd + " >/dev/null 2>&1";
  if (std::system(full.c_str()) != 0) {
    ADD_FAILURE() << "command failed: " << cmd;
    return false;
  }
  return true;
}

// Unlike run, it returns the output and adds no test failure. Line ends at the end are cut off, so
// the result can be compared as it is.
std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The temporary stream closes at the end of the statement, so the text is in the file before
// openssl opens it.
void writeText(const std::filesystem::path& p, const std::string& s) { std::ofstream(p) << s; }

std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace

std::string spkiPinOfPEM(const std::string& pemFile) {
  // Takes out the public key, turns it into DER, hashes it and encodes the digest. The pin depends
  // on the key alone, so a certificate reissued for the same key keeps its pin.
  return capture("openssl x509 -in " + q(pemFile) +
                 " -noout -pubkey | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | "
                 "openssl base64 -A");
}

TestPKI makeTestPKI(const std::filesystem::path& dir, const std::vector<std::string>& dnsNames) {
  TestPKI pki;
  pki.dir = dir / "pki";
  std::filesystem::create_directories(pki.dir);
  const auto& d = pki.dir;
  std::string san = "subjectAltName=IP:127.0.0.1";
  for (const auto& n : dnsNames) san += ",DNS:" + n;
  writeText(d / "ca.ext", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
  writeText(d / "leaf.ext",
            "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
            "extendedKeyUsage=serverAuth\n" +
                san + "\n");
  // -nodes leaves the private keys unencrypted, so no command stops to ask for a passphrase.
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The && chain stops at the first command that fails, so one fault gives one test failure. The
  // root signs itself and gets its extensions from -addext; the other two are signed from requests
  // and get theirs from the -extfile texts.
  bool ok =
      run("openssl req -x509 " + ec + " -keyout " + q(d / "root.key") + " -out " + q(d / "root.pem") +
          " -days 2 -subj '/CN=Test Root' -addext basicConstraints=critical,CA:TRUE -addext "
          "keyUsage=critical,keyCertSign,cRLSign") &&
      run("openssl req " + ec + " -keyout " + q(d / "int.key") + " -out " + q(d / "int.csr") +
          " -subj '/CN=Test Intermediate'") &&
      run("openssl x509 -req -in " + q(d / "int.csr") + " -CA " + q(d / "root.pem") + " -CAkey " + q(d / "root.key") +
          " -CAcreateserial -out " + q(d / "int.pem") + " -days 2 -extfile " + q(d / "ca.ext")) &&
      run("openssl req " + ec + " -keyout " + q(d / "leaf.key") + " -out " + q(d / "leaf.csr") +
          " -subj '/CN=" + (dnsNames.empty() ? std::string("localhost") : dnsNames.front()) + "'") &&
      run("openssl x509 -req -in " + q(d / "leaf.csr") + " -CA " + q(d / "int.pem") + " -CAkey " + q(d / "int.key") +
          " -CAcreateserial -out " + q(d / "leaf.pem") + " -days 2 -extfile " + q(d / "leaf.ext"));
  if (!ok) return {};
  std::ifstream leaf(d / "leaf.pem"), inter(d / "int.pem");
  std::stringstream chain;
  // A TLS server sends its own certificate first, then the one that signed it.
  chain << leaf.rdbuf() << inter.rdbuf();
  writeText(d / "chain.pem", chain.str());
  pki.rootCert = (d / "root.pem").string();
  pki.intermediateCert = (d / "int.pem").string();
  pki.leafCert = (d / "leaf.pem").string();
  pki.chainCert = (d / "chain.pem").string();
  pki.leafKey = (d / "leaf.key").string();
  pki.rootPin = spkiPinOfPEM(pki.rootCert);
  pki.intermediatePin = spkiPinOfPEM(pki.intermediateCert);
  pki.leafPin = spkiPinOfPEM(pki.leafCert);
  return pki;
}

}  // namespace tollvane::testsupport
