/*
 * Builds minisign keys and signature files from filler bytes and checks how they are parsed, how a
 * version is found in a trusted comment, and when a verifier refuses to start. The helpers nest:
 * sigLine encodes a tag and 72 bytes, and sigFile puts that line between the two comments and ends
 * with globalLine. No real signature is made, so the tests reach parsing and the key id comparison
 * but not a successful verification.
 */
#include "base/minisign.h"

#include <gtest/gtest.h>

#include "base/crypto.h"

namespace tollvane::base::minisign {
namespace {

// A signature line of the right length with the given algorithm tag.
std::string sigLine(const std::string& tag) { return base64Encode(tag + std::string(72, '\x01')); }
std::string globalLine() { return base64Encode(std::string(64, '\x02')); }
std::string sigFile(const std::string& line, const std::string& comment = "timestamp:1 version:1.0.0") {
  return "untrusted comment: signature from minisign secret key\n" + line + "\ntrusted comment: " + comment + "\n" +
         globalLine() + "\n";
}

TEST(Minisign, PublicKeysAreReadInEachOfTheirForms) {
  // Two tag bytes, eight id bytes and 32 key bytes make 42. The id in the file comment below shows
  // its bytes in reverse order, 88 first.
  const std::string raw = "Ed" + std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8) + std::string(32, 'k');
  const std::string line = base64Encode(raw);
  const std::string file = "untrusted comment: minisign public key 8877665544332211\n" + line + "\n";
  for (const std::string& form : {line, file, base64Encode(file), "  " + line + "\n"}) {
    auto pk = parsePublicKey(form);
    ASSERT_TRUE(pk.ok()) << form;
    EXPECT_EQ(pk->keyId[0], 0x11);
    EXPECT_EQ(pk->keyId[7], 0x88);
    EXPECT_EQ(pk->key[31], 'k');
  }
  // In turn: empty text, a wrong tag, 41 bytes instead of 42, and a comment line with no key after
  // it.
  for (const std::string& bad : {std::string(""), base64Encode("Ez" + raw.substr(2)), base64Encode(raw.substr(1)),
                                 std::string("untrusted comment: x\n")}) {
    EXPECT_FALSE(parsePublicKey(bad).ok()) << bad;
  }
}

TEST(Minisign, SignatureFilesAreReadStrictly) {
  struct Case {
    std::string name, text, error;  // "" for accepted
    // Compared only for accepted files, so the failing rows leave it out.
    bool prehashed = false;
  };
  // A full signature line decodes to 74 bytes; the short row gives 42. The row without a trusted
  // comment still has four lines, so a line count alone would not catch it.
  const std::vector<Case> cases = {
      {"pre-hashed", sigFile(sigLine("ED")), "", true},
      {"legacy", sigFile(sigLine("Ed")), "", false},
      {"as Base64", base64Encode(sigFile(sigLine("ED"))), "", true},
      {"CRLF lines", "untrusted comment: x\r\n" + sigLine("ED") + "\r\ntrusted comment: c\r\n" + globalLine() + "\r\n",
       "", true},
      {"empty", "", "signature: empty signature file"},
      {"blank", " \n\n", "signature: empty signature file"},
      {"wrong algorithm tag", sigFile(sigLine("EC")), "signature: unsupported algorithm \"EC\""},
      {"lower-case tag", sigFile(sigLine("ed")), "signature: unsupported algorithm \"ed\""},
      {"short signature", sigFile(base64Encode("ED" + std::string(40, 'x'))), "signature: malformed signature line"},
      {"not Base64", sigFile("!!!!"), "signature: malformed signature line"},
      {"no trusted comment", "untrusted comment: x\n" + sigLine("ED") + "\n" + globalLine() + "\nx\n",
       "signature: not a minisign signature file"},
      {"three lines", "untrusted comment: x\n" + sigLine("ED") + "\ntrusted comment: c\n",
       "signature: not a minisign signature file"},
      {"an HTML page", "<html><body>404</body></html>", "signature: not a minisign signature file"},
      {"short global signature",
       "untrusted comment: x\n" + sigLine("ED") + "\ntrusted comment: c\n" + base64Encode("abc") + "\n",
       "signature: malformed trusted comment signature"},
  };
  for (const auto& c : cases) {
    auto s = parseSignature(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(s.ok()) << c.name << ": " << s.error().message();
      EXPECT_EQ(s->prehashed, c.prehashed) << c.name;
    } else {
      ASSERT_FALSE(s.ok()) << c.name;
      EXPECT_EQ(s.error().message(), c.error) << c.name;
    }
  }
  auto s = parseSignature(sigFile(sigLine("ED"), "timestamp:5\tfile:a b"));
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->trustedComment, "timestamp:5\tfile:a b");
}

TEST(Minisign, ATrustedCommentNamesAVersionOnlyAsAWholeWord) {
  struct Case {
    std::string comment, version;
    bool names;
  };
  // A word may carry a version: prefix, a v, or both. A plain substring search would fail here,
  // since 10.29.0 and 0.29.0-rc.1 both contain 0.29.0.
  const std::vector<Case> cases = {
      {"timestamp:1700000000 version:0.29.0", "0.29.0", true},
      {"tollvane-connect 0.29.0", "0.29.0", true},
      {"tollvane-connect v0.29.0", "0.29.0", true},
      {"version:v0.29.0 linux", "0.29.0", true},
      {"version:0.29.1", "0.29.0", false},
      {"version:0.29.0.1", "0.29.0", false},
      {"version:0.29.0-rc.1", "0.29.0", false},
      {"version:10.29.0", "0.29.0", false},
      {"file:tollvane-connect-0.29.0.tar.gz", "0.29.0", false},
      {"timestamp:1700000000 file:x hashed", "0.29.0", false},
      {"", "0.29.0", false},
      {"anything", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trustedCommentNamesVersion(c.comment, c.version), c.names) << c.comment << " / " << c.version;
}

TEST(Minisign, ASignatureByAnotherKeyIsRefusedBeforeAnyData) {
  PublicKey key;
  key.keyId.fill(1);
  auto sig = parseSignature(sigFile(sigLine("ED")));
  ASSERT_TRUE(sig.ok());
  // sigLine fills the id with 0x01 bytes, the same as the key's id above, so without this change
  // the two would match.
  sig->keyId.fill(2);
  auto v = Verifier::start(key, *sig);
  ASSERT_FALSE(v.ok());
  // Ids of one repeated byte read the same in either direction, so this text does not pin the byte
  // order.
  EXPECT_EQ(v.error().message(), "signature: made with another key (0202020202020202, expected 0101010101010101)");
}

}  // namespace
}  // namespace tollvane::base::minisign
