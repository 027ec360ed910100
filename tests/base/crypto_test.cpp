/*
 * Checks digests, HMAC, hex, base64, random bytes and certificate issuing, mostly against fixed
 * expected strings, so a change in output or error wording shows up as a failure. The codecs are
 * run in both directions and their rejected inputs are matched to the exact message. Certificates
 * are parsed and verified by OpenSSL itself, so the issuing code is not judged by its own reading.
 * The streaming SHA-512 is held to the one-shot digest of the same data.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <set>

namespace tollvane::base {
namespace {

TEST(Crypto, KnownDigests) {
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256("abc").size(), 32u);
  EXPECT_EQ(sha512Hex("abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(sha512("abc").size(), 64u);
  // RFC 4231 test cases 2 and 6 (a key longer than the block).
  EXPECT_EQ(hmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // The 131-byte key exceeds SHA-256's 64-byte block, so HMAC hashes it to 32 bytes before use.
  EXPECT_EQ(hmacSha256Hex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_EQ(hexEncode(hmacSha256("k", "d")), hmacSha256Hex("k", "d"));
}

TEST(Crypto, Hex) {
  // The explicit length keeps the leading NUL; built from the bare literal, the string would be
  // empty.
  EXPECT_EQ(hexEncode(std::string("\x00\xff\x10", 3)), "00ff10");
  auto r = hexDecode("00FFa0");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::string("\x00\xff\xa0", 3));
  EXPECT_EQ(hexDecode("0g").error().message(), "encoding/hex: invalid byte: U+0067 'g'");
  EXPECT_EQ(hexDecode("abc").error().message(), "encoding/hex: odd length hex string");
  // Three characters are also an odd length, but the invalid byte is what gets reported. A newline
  // is named by code point alone, while a printable byte such as g is quoted too.
  EXPECT_EQ(hexDecode("ab\n").error().message(), "encoding/hex: invalid byte: U+000A");
}

TEST(Crypto, ConstantTimeEqual) {
  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_TRUE(constantTimeEqual("secret", "secret"));
  EXPECT_FALSE(constantTimeEqual("secret", "secreT"));
  EXPECT_FALSE(constantTimeEqual("secret", "secret2"));
}

TEST(Base64, EncodeAllForms) {
  struct Case {
    std::string in;
    const char* std;
    const char* rawStd;
    const char* url;
    const char* rawURL;
  };
  // Inputs of one, two and three bytes need two, one and no padding characters. The bytes fb ff
  // split into the six-bit values 62, 63 and 60, and the first two are where the standard and URL
  // alphabets differ.
  const Case cases[] = {
      {"", "", "", "", ""},
      {"f", "Zg==", "Zg", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v", "Zm9v", "Zm9v"},
      {"\xfb\xff", "+/8=", "+/8", "-_8=", "-_8"},
  };
  for (const auto& c : cases) {
    const std::pair<Base64, const char*> forms[] = {
        {Base64::Std, c.std}, {Base64::RawStd, c.rawStd}, {Base64::URL, c.url}, {Base64::RawURL, c.rawURL}};
    for (const auto& [form, want] : forms) {
      EXPECT_EQ(base64Encode(c.in, form), want);
      auto back = base64Decode(want, form);
      ASSERT_TRUE(back.ok()) << want << ": " << back.error().message();
      EXPECT_EQ(*back, c.in);
    }
  }
}

TEST(Base64, StrictDecoding) {
  auto ok = base64Decode("Zm\r\n9v\n", Base64::Std);  // line breaks are skipped
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "foo");
  // The offset is part of the contract. Missing padding is reported at the start of the incomplete
  // group (0 for "Zg"), half the padding at the end of the input (3 for "Zg="), and a stray
  // character at its own position. A lone "Z" carries six bits, too few for a byte.
  const std::tuple<const char*, Base64, const char*> bad[] = {
      {"Zg=", Base64::Std, "illegal base64 data at input byte 3"},    // half the padding
      {"Zg", Base64::Std, "illegal base64 data at input byte 0"},     // padding missing
      {"Zm9v!", Base64::Std, "illegal base64 data at input byte 4"},  // outside the alphabet
      {"Zg==x", Base64::Std, "illegal base64 data at input byte 4"},  // data after the padding
      {"Z===", Base64::Std, "illegal base64 data at input byte 1"},
      {"Zg==", Base64::RawURL, "illegal base64 data at input byte 2"},
      {"-_8=", Base64::Std, "illegal base64 data at input byte 0"},  // URL alphabet in standard form
      {"Z", Base64::RawStd, "illegal base64 data at input byte 0"},
  };
  for (const auto& [in, form, want] : bad) {
    auto r = base64Decode(in, form);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error().message(), want) << in;
  }
}

TEST(Crypto, Random) {
  auto a = randomBytes(32);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->size(), 32u);
  auto h = randomHex(16);
  ASSERT_TRUE(h.ok());
  // Sixteen is a count of bytes, and each becomes two digits.
  EXPECT_EQ(h->size(), 32u);
  EXPECT_EQ(h->find_first_not_of("0123456789abcdef"), std::string::npos);
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) seen.insert(*randomHex(16));
  // The set drops duplicates, so a size of 8 means all draws differed; a chance repeat among
  // 128-bit values is negligible.
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_EQ(randomBytes(0)->size(), 0u);
}

}  // namespace
}  // namespace tollvane::base

namespace tollvane::base {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

// The BIO reads straight from the string's memory, which must stay alive until the parse is done;
// the certificate returned is independent of both. Text that does not parse gives a null pointer.
std::unique_ptr<X509, X509Free> parsePEM(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return std::unique_ptr<X509, X509Free>(x);
}

TEST(CryptoCertificates, AuthorityAndLeafVerify) {
  // The authority lives 30 days and the leaf below asks for 365, so the leaf's end has to be cut
  // back to the authority's.
  auto ca = newECCertificateAuthority("Test Ephemeral CA", std::chrono::hours(24 * 30));
  ASSERT_TRUE(ca.ok()) << ca.error().message();
  EXPECT_EQ(ca->certPEM.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  EXPECT_EQ(ca->certPEM.find("PRIVATE KEY"), std::string::npos);
  auto leaf = issueECServerCertificate(*ca, "api.example.com", std::chrono::hours(24 * 365));
  ASSERT_TRUE(leaf.ok()) << leaf.error().message();

  auto caX = parsePEM(ca->certPEM);
  auto leafX = parsePEM(leaf->certPEM);
  ASSERT_TRUE(caX && leafX);
  // Compared with 1 because X509_check_ca returns other nonzero values for weaker evidence of
  // being an authority.
  EXPECT_EQ(X509_check_ca(caX.get()), 1);
  EXPECT_EQ(X509_check_host(leafX.get(), "api.example.com", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_host(leafX.get(), "other.example.com", 0, 0, nullptr), 1);
  // The leaf never outlives its authority, however long it is asked to live.
  EXPECT_LE(ASN1_TIME_compare(X509_get0_notAfter(leafX.get()), X509_get0_notAfter(caX.get())), 0);
  EXPECT_EQ(leaf->notAfter, ca->notAfter);

  X509_STORE* store = X509_STORE_new();
  // The store takes its own reference, so caX still frees its own.
  X509_STORE_add_cert(store, caX.get());
  X509_STORE_CTX* vctx = X509_STORE_CTX_new();
  // No intermediates are passed, so the leaf must chain directly to the authority in the store.
  X509_STORE_CTX_init(vctx, store, leafX.get(), nullptr);
  X509_STORE_CTX_set_purpose(vctx, X509_PURPOSE_SSL_SERVER);
  EXPECT_EQ(X509_verify_cert(vctx), 1) << X509_verify_cert_error_string(X509_STORE_CTX_get_error(vctx));
  X509_STORE_CTX_free(vctx);
  X509_STORE_free(store);

  // Fresh keys and serial numbers every time.
  auto again = issueECServerCertificate(*ca, "api.example.com", std::chrono::hours(1));
  ASSERT_TRUE(again.ok());
  EXPECT_NE(again->keyPEM, leaf->keyPEM);
  // The serial number points into the temporary certificate, which lives until the end of this
  // full expression, so the comparison has to happen within it.
  EXPECT_NE(
      ASN1_INTEGER_cmp(X509_get0_serialNumber(parsePEM(again->certPEM).get()), X509_get0_serialNumber(leafX.get())), 0);
}

TEST(CryptoCertificates, UnusableAuthorityIsAnError) {
  ECCertificate broken{.certPEM = "not a certificate", .keyPEM = "", .certDER = "", .notAfter = {}};
  auto leaf = issueECServerCertificate(broken, "h.example", std::chrono::hours(1));
  ASSERT_FALSE(leaf.ok());
  EXPECT_NE(leaf.error().message().find("read certificate authority"), std::string::npos);
}

}  // namespace
}  // namespace tollvane::base

namespace tollvane::base {
namespace {

// Pieces of any size give the digest of the whole, the empty input included.
TEST(Sha512Stream, PiecesGiveTheDigestOfTheWhole) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>(i * 37));
  // SHA-512 works on 128-byte blocks: pieces of 7 straddle block boundaries, 128 and 4096 land on
  // them, and 100000 is the whole input at once.
  for (std::size_t piece : {1u, 7u, 128u, 4096u, 100000u}) {
    Sha512 h;
    // substr shortens the last piece: at 4096, 24 full pieces cover 98304 bytes and 1696 remain.
    for (std::size_t at = 0; at < data.size(); at += piece) h.update(std::string_view(data).substr(at, piece));
    EXPECT_EQ(h.finish(), sha512(data)) << piece;
  }
  Sha512 empty;
  EXPECT_EQ(
      hexEncode(empty.finish()),
      "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd4741"
      "7a81a538327af927da3e");
}

}  // namespace
}  // namespace tollvane::base
