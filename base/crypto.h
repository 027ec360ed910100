// Hashes, HMAC, Base64 and the cryptographic random source (OpenSSL).
// Digest functions return raw bytes; the *Hex forms return lower-case hex.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tollvane::base {

std::string sha256(std::string_view data);
std::string sha256Hex(std::string_view data);
std::string sha512(std::string_view data);
std::string sha512Hex(std::string_view data);
// SHA-512 of data given piece by piece (a download hashed as it streams).
class Sha512 {
 public:
  Sha512();
  ~Sha512();
  Sha512(const Sha512&) = delete;
  Sha512& operator=(const Sha512&) = delete;
  void update(std::string_view data);
  // The 64-byte digest of everything given; the hasher is spent afterwards.
  std::string finish();

 private:
  void* ctx_;  // EVP_MD_CTX
};

std::string hmacSha256(std::string_view key, std::string_view data);
std::string hmacSha256Hex(std::string_view key, std::string_view data);

// Lower-case hex of the bytes, and back (either case accepted).
std::string hexEncode(std::string_view bytes);
Result<std::string> hexDecode(std::string_view text);

// Compares secrets (tokens, MACs) in time that does not depend on where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

// The four Base64 forms: standard or URL-safe alphabet, with or without "=" padding.
enum class Base64 { Std, RawStd, URL, RawURL };

std::string base64Encode(std::string_view data, Base64 form = Base64::Std);
// Strict decoding as Go's encoding/base64 does it: the alphabet and the
// padding of the form, line breaks (\r, \n) ignored, anything else refused
// with "illegal base64 data at input byte N".
Result<std::string> base64Decode(std::string_view text, Base64 form = Base64::Std);

// n bytes from the operating system's cryptographic random source.
Result<std::string> randomBytes(std::size_t n);
// Hex of n random bytes (2n characters).
Result<std::string> randomHex(std::size_t n);

// An ECDSA P-256 certificate and its key, both PEM ("CERTIFICATE" and
// "PRIVATE KEY" blocks), with the certificate's DER and its not-after time.
struct ECCertificate {
  std::string certPEM;
  std::string keyPEM;
  std::string certDER;
  std::chrono::system_clock::time_point notAfter;
};

// A self-signed certificate authority made in memory: a new P-256 key, a
// random 128-bit serial number, the common name as its only subject
// attribute, valid from a minute ago for `validity`, key usage certificate
// signing and digital signature, CA with path length zero, signed with
// ECDSA-SHA256. Errors: "generate <what> key: …", "create <what>: …".
Result<ECCertificate> newECCertificateAuthority(std::string_view commonName, std::chrono::seconds validity);

// A TLS server certificate for one DNS name issued by `ca`: a new P-256 key,
// a random 128-bit serial number, the name as common name and as the only
// subject alternative name, valid from a minute ago for `validity` but never
// past the CA's own not-after, digital signature, server authentication.
Result<ECCertificate> issueECServerCertificate(const ECCertificate& ca, std::string_view dnsName,
                                               std::chrono::seconds validity);

}  // namespace tollvane::base
