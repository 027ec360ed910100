/*
 * Wraps OpenSSL for hashing, HMAC, random bytes and P-256 certificates, and adds hex and Base64
 * coding of its own. Digests and MACs signal failure by an empty string, while decoding, random
 * bytes and certificates return a Result with a message. A certificate is built in a fixed order:
 * a fresh key, a random serial, the fields, the extensions and last the signature, after which
 * finish() writes it as PEM and DER. A server certificate is issued from the PEM text in its
 * authority's ECCertificate, so the two functions share no state beyond that value.
 */
#include "base/crypto.h"

#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <memory>

namespace tollvane::base {

namespace {

std::string digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest only fails on allocation failure; an empty result would be
  // noticed by every caller comparing lengths, but it does not happen in practice.
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(out), len);
}

constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool isURL(Base64 form) { return form == Base64::URL || form == Base64::RawURL; }
bool isPadded(Base64 form) { return form == Base64::Std || form == Base64::URL; }

// Gives each byte its 6-bit value, or 0xFF when it is not in the alphabet; real values stop at 63,
// so the mark cannot clash. "=" and line breaks also map to 0xFF, and base64Decode sorts them out
// after the lookup.
std::array<unsigned char, 256> decodeMap(Base64 form) {
  std::array<unsigned char, 256> m;
  m.fill(0xFF);
  const char* alphabet = isURL(form) ? kURLAlphabet : kStdAlphabet;
  for (unsigned char i = 0; i < 64; ++i) m[static_cast<unsigned char>(alphabet[i])] = i;
  return m;
}

Error corrupt(std::size_t at) { return Error::New("illegal base64 data at input byte " + std::to_string(at)); }

}  // namespace

std::string sha256(std::string_view data) { return digest(EVP_sha256(), data); }
std::string sha256Hex(std::string_view data) { return hexEncode(sha256(data)); }
std::string sha512(std::string_view data) { return digest(EVP_sha512(), data); }
std::string sha512Hex(std::string_view data) { return hexEncode(sha512(data)); }

Sha512::Sha512() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_) EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha512(), nullptr);
}
// EVP_MD_CTX_free accepts null, so a context that could not be made needs no test here.
Sha512::~Sha512() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void Sha512::update(std::string_view data) {
  if (ctx_) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
}
std::string Sha512::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A context that could not be made gives an empty digest, which matches none.
  if (!ctx_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out, &len) != 1) return {};
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // HMAC takes the key length as an int, so a longer key would be misread after the cast. It gives
  // the same empty result as a failed HMAC.
  if (key.size() > static_cast<std::size_t>(INT_MAX)) return {};
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
           data.size(), out, &len) == nullptr) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string hmacSha256Hex(std::string_view key, std::string_view data) { return hexEncode(hmacSha256(key, data)); }

std::string hexEncode(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Reading the bytes as unsigned keeps the shift from giving a negative index for values of 0x80
  // and up: 0xE3 becomes "e3".
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

Result<std::string> hexDecode(std::string_view text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Builds the message with the byte's code in two upper-case digits: 'g' gives "U+0067 'g'", a
  // newline just "U+000A".
  auto invalid = [](char c) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(c);
    std::string msg = "encoding/hex: invalid byte: U+00";
    msg += kHex[b >> 4];
    msg += kHex[b & 0xF];
    // The character itself only when it prints as itself.
    if (b >= 0x20 && b < 0x7F) msg += std::string(" '") + c + "'";
    return Error::New(std::move(msg));
  };
  std::string out;
  out.reserve(text.size() / 2);
  std::size_t i = 0;
  // Takes whole pairs and tests the high digit before the low one, so the error names the leftmost
  // bad character. With an odd length the last character stays for the check after the loop.
  for (; i + 1 < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0) return invalid(text[i]);
    if (lo < 0) return invalid(text[i + 1]);
    out += static_cast<char>(hi << 4 | lo);
  }
  if (i < text.size()) {
    // A bad leftover character is reported ahead of the odd length: "abz" complains about 'z',
    // "abc" about the length.
    if (nibble(text[i]) < 0) return invalid(text[i]);
    return Error::New("encoding/hex: odd length hex string");
  }
  return out;
}

// Lengths are compared first and a mismatch returns at once; for equal lengths CRYPTO_memcmp reads
// all bytes whatever it finds. Two empty views are equal without the call, so their data pointers,
// which may be null, are not passed on.
bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64Encode(std::string_view data, Base64 form) {
  const char* alphabet = isURL(form) ? kURLAlphabet : kStdAlphabet;
  std::string out;
  // Rounds up to whole groups of three: 5 bytes give (5 + 2) / 3 * 4 = 8 characters, exact for the
  // padded forms and at most two too many for the raw ones.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(data[k]); };
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes make 24 bits, read as four 6-bit indexes from the top: "Man" is 0x4D616E, which
    // gives 19, 22, 5, 46 and so "TWFu".
    unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += alphabet[v >> 18 & 0x3F];
    out += alphabet[v >> 12 & 0x3F];
    out += alphabet[v >> 6 & 0x3F];
    out += alphabet[v & 0x3F];
  }
  const std::size_t rest = data.size() - i;
  // One byte left over needs two symbols, two bytes need three, with the missing low bits zero.
  // "M" gives indexes 19 and 16, so "TQ==" when padded and "TQ" when raw.
  if (rest > 0) {
    unsigned v = byte(i) << 16;
    if (rest == 2) v |= byte(i + 1) << 8;
    out += alphabet[v >> 18 & 0x3F];
    out += alphabet[v >> 12 & 0x3F];
    if (rest == 2) out += alphabet[v >> 6 & 0x3F];
    if (isPadded(form)) out.append(rest == 2 ? 1 : 2, '=');
  }
  return out;
}

Result<std::string> base64Decode(std::string_view src, Base64 form) {
  const std::array<unsigned char, 256> map = decodeMap(form);
  const bool padded = isPadded(form);
  auto isNewline = [](char c) { return c == '\n' || c == '\r'; };
  std::string out;
  // An upper bound for the decoded size: 7 raw symbols hold 5 bytes and reserve 7 / 4 * 3 + 3 = 6.
  out.reserve(src.size() / 4 * 3 + 3);
  std::size_t si = 0;
  while (true) {
    // One quantum of up to four symbols.
    unsigned char buf[4] = {0, 0, 0, 0};
    std::size_t dlen = 4;
    bool end = false;
    for (std::size_t j = 0; j < 4; ++j) {
      if (si == src.size()) {
        // Running out between quanta is the normal end, which also makes empty input decode to an
        // empty string.
        if (j == 0) return out;
        // A single symbol holds 6 bits, too few for a byte, and a padded form must fill its last
        // quantum. The position steps back over the symbols read: raw "TWFuT" fails at byte 4.
        if (j == 1 || padded) return corrupt(si - j);
        dlen = j;
        end = true;
        break;
      }
      const char in = src[si++];
      const unsigned char v = map[static_cast<unsigned char>(in)];
      if (v != 0xFF) {
        buf[j] = v;
        continue;
      }
      if (isNewline(in)) {
        // A line break must not use up a symbol slot. At j == 0 the unsigned value wraps to its
        // maximum and the loop's ++j brings it back to 0, which is well defined.
        --j;
        continue;
      }
      // si has already moved past the character, so si - 1 is its own position.
      if (in != '=' || !padded) return corrupt(si - 1);
      // Padding: "=" after two symbols must be "==", after three a single "=".
      if (j == 0 || j == 1) return corrupt(si - 1);
      if (j == 2) {
        while (si < src.size() && isNewline(src[si])) ++si;
        // Input that stops after the first "=" is reported at its end: "TQ=" fails at byte 3,
        // whereas "TQ=A" fails at byte 2.
        if (si == src.size()) return corrupt(src.size());
        if (src[si] != '=') return corrupt(si - 1);
        ++si;
      }
      while (si < src.size() && isNewline(src[si])) ++si;
      if (si < src.size()) return corrupt(si);  // data after the padding
      dlen = j;
      end = true;
      break;
    }
    // dlen symbols yield dlen - 1 bytes, and unused slots of buf are zero. "TQ==" gives 19 << 18 |
    // 16 << 12 = 0x4D0000 and so the single byte "M". Bits below the last whole byte are dropped,
    // so "TR==" decodes to "M" as well.
    const unsigned v = buf[0] << 18 | buf[1] << 12 | buf[2] << 6 | buf[3];
    if (dlen >= 2) out += static_cast<char>(v >> 16 & 0xFF);
    if (dlen >= 3) out += static_cast<char>(v >> 8 & 0xFF);
    if (dlen >= 4) out += static_cast<char>(v & 0xFF);
    if (end) return out;
  }
}

Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n > static_cast<std::size_t>(INT_MAX)) return Error::New("random: request too large");
  // RAND_bytes takes its count as an int, which the limit above keeps in range. A request for zero
  // bytes skips the call and succeeds with an empty string.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Error::New("random: the system's random source failed");
  }
  return out;
}

Result<std::string> randomHex(std::size_t n) {
  auto bytes = randomBytes(n);
  if (!bytes.ok()) return bytes.error();
  return hexEncode(*bytes);
}

}  // namespace tollvane::base

// ---- ECDSA P-256 certificates ----

namespace tollvane::base {

namespace {

// Makes a deleter type out of an OpenSSL free function that returns void. BIO_free returns int and
// does not fit, so Bio carries a function pointer that must be given at construction.
template <class T, void (*F)(T*)>
struct Freer {
  void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Takes the oldest queued error, usually the root cause, and clears the rest so that they cannot
// turn up in the text of a later, unrelated failure. The queue is per thread, so call this on the
// thread where the failure happened.
std::string sslErrorText() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "openssl failure";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

Result<PKey> newP256Key() {
  PKey key(EVP_EC_gen("P-256"));
  if (!key) return Error::New(sslErrorText());
  return key;
}

// A uniformly random integer in [0, 2^128).
Error setRandomSerial(X509* cert) {
  auto bytes = randomBytes(16);
  if (!bytes) return bytes.error();
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes->data()), static_cast<int>(bytes->size()), nullptr),
      &BN_free);
  // BN_to_ASN1_INTEGER writes into the serial number object the certificate already owns, so there
  // is no second object to attach or free.
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert))) {
    return Error::New("serial number: " + sslErrorText());
  }
  return {};
}

// Builds one extension from its configuration text. The context supplies the certificates that
// some values are derived from: "hash" reads the subject's public key and "keyid" the issuer's key
// identifier, so both must be set before the call.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext appends a copy, so the extension made here is freed whether or not that worked.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Runs a PEM writer against a memory BIO. The BIO owns the buffer behind data, so the text is
// copied into a string before the BIO goes away.
Result<std::string> pemOf(const std::function<int(BIO*)>& write) {
  Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || write(bio.get()) != 1) return Error::New(sslErrorText());
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// Certificate times have whole seconds, so the fraction is dropped before notAfter is derived and
// handed to the caller.
std::chrono::system_clock::time_point secondsFloor(std::chrono::system_clock::time_point t) {
  return std::chrono::time_point_cast<std::chrono::seconds>(t);
}

// The signed certificate in its three forms, with the key.
Result<ECCertificate> finish(X509* cert, EVP_PKEY* key, std::chrono::system_clock::time_point notAfter) {
  ECCertificate out;
  auto certPEM = pemOf([cert](BIO* b) { return PEM_write_bio_X509(b, cert); });
  if (!certPEM) return certPEM.error();
  auto keyPEM =
      pemOf([key](BIO* b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
  if (!keyPEM) return keyPEM.error();
  // With a null der, i2d_X509 allocates the buffer itself; it must go back through OPENSSL_free
  // once copied.
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert, &der);
  if (len <= 0) return Error::New(sslErrorText());
  out.certDER.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  out.certPEM = std::move(*certPEM);
  out.keyPEM = std::move(*keyPEM);
  out.notAfter = notAfter;
  return out;
}

}  // namespace

Result<ECCertificate> newECCertificateAuthority(std::string_view commonName, std::chrono::seconds validity) {
  auto key = newP256Key();
  if (!key) return wrap(key.error(), "generate " + std::string(commonName) + " key");
  Cert cert(X509_new());
  if (!cert) return Error::New(sslErrorText());
  if (Error e = setRandomSerial(cert.get())) return e;
  const auto now = secondsFloor(std::chrono::system_clock::now());
  const auto notAfter = now + validity;
  // Points into the certificate, which keeps ownership, so entries added through it change the
  // subject directly.
  X509_NAME* name = X509_get_subject_name(cert.get());
  // The order matters, and the chain stops at the first failure. The subject must be complete
  // before it is copied as issuer, the public key must be present before its hash becomes the
  // subject key identifier, and the signature comes last because it covers all the rest. Version 2
  // is the encoding of X.509 v3, which extensions need. With pathlen:0 this authority can sign end
  // certificates but no further authority.
  bool ok =
      X509_set_version(cert.get(), 2) == 1 &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.data()),
                                 static_cast<int>(commonName.size()), -1, 0) == 1 &&
      X509_set_issuer_name(cert.get(), name) == 1 &&
      X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, -60, nullptr) != nullptr &&
      X509_time_adj_ex(X509_getm_notAfter(cert.get()), 0, static_cast<long>(validity.count()), nullptr) != nullptr &&
      X509_set_pubkey(cert.get(), key->get()) == 1 &&
      addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
      addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,digitalSignature") &&
      addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") &&
      X509_sign(cert.get(), key->get(), EVP_sha256()) > 0;
  if (!ok) return Error::New("create " + std::string(commonName) + ": " + sslErrorText());
  return finish(cert.get(), key->get(), notAfter);
}

Result<ECCertificate> issueECServerCertificate(const ECCertificate& ca, std::string_view dnsName,
                                               std::chrono::seconds validity) {
  // The BIOs read the strings of ca in place, without a copy, so ca must stay unchanged until both
  // parses are done.
  Bio caBio(BIO_new_mem_buf(ca.certPEM.data(), static_cast<int>(ca.certPEM.size())), &BIO_free);
  Bio keyBio(BIO_new_mem_buf(ca.keyPEM.data(), static_cast<int>(ca.keyPEM.size())), &BIO_free);
  Cert caCert(caBio ? PEM_read_bio_X509(caBio.get(), nullptr, nullptr, nullptr) : nullptr);
  PKey caKey(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!caCert || !caKey) return Error::New("read certificate authority: " + sslErrorText());
  auto key = newP256Key();
  if (!key) return wrap(key.error(), "generate leaf key");
  Cert cert(X509_new());
  if (!cert) return Error::New(sslErrorText());
  if (Error e = setRandomSerial(cert.get())) return e;
  const auto now = secondsFloor(std::chrono::system_clock::now());
  // The earlier of the two ends wins: with one hour left on the authority and a validity of a day,
  // lifetime is 3600 seconds.
  auto notAfter = std::min(now + validity, ca.notAfter);
  const long lifetime = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(notAfter - now).count());
  const std::string host(dnsName);
  const std::string san = "DNS:" + host;
  X509_NAME* name = X509_get_subject_name(cert.get());
  // Issuer name, extension context and signing key come from the authority, while the subject and
  // public key are the new certificate's own. "keyid:always" fails when the issuer has no subject
  // key identifier, so it depends on the "hash" extension that newECCertificateAuthority adds.
  // Signing stays last, as later changes would not be covered.
  bool ok = X509_set_version(cert.get(), 2) == 1 &&
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(host.data()),
                                       static_cast<int>(host.size()), -1, 0) == 1 &&
            X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get())) == 1 &&
            X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, -60, nullptr) != nullptr &&
            X509_time_adj_ex(X509_getm_notAfter(cert.get()), 0, lifetime, nullptr) != nullptr &&
            X509_set_pubkey(cert.get(), key->get()) == 1 &&
            addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature") &&
            addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth") &&
            addExtension(cert.get(), caCert.get(), NID_subject_alt_name, san.c_str()) &&
            addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always") &&
            X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0;
  if (!ok) return Error::New("sign leaf certificate: " + sslErrorText());
  return finish(cert.get(), key->get(), notAfter);
}

}  // namespace tollvane::base
