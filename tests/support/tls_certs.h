// Test certificates made with the openssl command: a root, an intermediate
// signed by it, and a leaf for the given host names signed by the
// intermediate (ECDSA P-256). Files live in a temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tollvane::testsupport {

struct TestPKI {
  std::filesystem::path dir;
  std::string rootCert;          // PEM file of the root (the trust anchor)
  std::string intermediateCert;  // PEM file of the intermediate
  std::string leafCert;          // PEM file of the leaf alone
  std::string chainCert;         // PEM file: leaf then intermediate (what a server sends)
  std::string leafKey;           // PEM file of the leaf's private key
  // SPKI pins (Base64 of SHA-256 over the DER SubjectPublicKeyInfo).
  std::string rootPin, intermediatePin, leafPin;
};

// Creates the three certificates in a new folder under dir; the leaf names
// the given DNS names (and 127.0.0.1 as an IP address). Fails the current
// test (ADD_FAILURE) and returns an empty record when openssl fails.
TestPKI makeTestPKI(const std::filesystem::path& dir, const std::vector<std::string>& dnsNames);

// The SPKI pin of the first certificate in a PEM file, computed with openssl.
std::string spkiPinOfPEM(const std::string& pemFile);

}  // namespace tollvane::testsupport
