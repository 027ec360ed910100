/*
 * Parses minisign keys and signatures and checks data against them in a fixed order:
 * Verifier::start settles the key id and the trusted comment, update() takes the data in pieces,
 * and finish() gives the verdict on the data itself. The prehashed flag set by parseSignature
 * decides whether update() hashes the pieces or collects them. verify and verifyFile run that
 * sequence over memory and over a file. trustedCommentNamesVersion stands apart and checks no
 * signature, so its answer means something only for a comment that start() has accepted.
 */
#include "base/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/crypto.h"
#include "base/json.h"
#include "base/strings.h"

namespace tollvane::base::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Views into `text`, which must outlive them. A final line feed adds no empty line, but blank
// lines between others count: "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    out.push_back(l);
    start = end + 1;
  }
  return out;
}

// substr stops at the end of `s`, so an `s` shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The text of a file given either as it is or as the Base64 of it.
std::string fileText(std::string_view text) {
  std::string_view t = trimSpaceASCII(text);
  if (startsWith(t, kUntrusted)) return std::string(text);
  auto decoded = base64Decode(t);
  // A bare key line is valid Base64 too, but decodes to raw key bytes. The decoded form is
  // therefore taken only when it starts like a minisign file; otherwise the caller gets its text
  // back undecoded.
  if (decoded.ok() && startsWith(*decoded, kUntrusted)) return *decoded;
  return std::string(text);
}

// A key id as minisign prints it: the 64-bit number in hexadecimal, most
// significant digit first.
std::string keyIdText(const std::array<unsigned char, 8>& id) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The id is stored least significant byte first, so it is printed from the last byte: 01 02 03
  // 04 05 06 07 08 shows as 0807060504030201.
  for (int i = 7; i >= 0; --i) {
    out += hex[id[static_cast<std::size_t>(i)] >> 4];
    out += hex[id[static_cast<std::size_t>(i)] & 0xF];
  }
  return out;
}

bool sodiumReady() {
  // Initialised once, on first use, even with several threads. sodium_init returns 1 when the
  // library was already initialised, which is success as well.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Result<PublicKey> parsePublicKey(std::string_view text) {
  const std::string file = fileText(text);
  std::string_view line = trimSpaceASCII(file);
  if (startsWith(line, kUntrusted)) {
    auto ls = lines(line);
    if (ls.size() < 2) return Error::New("public key: no key line after the comment");
    line = trimSpaceASCII(ls[1]);
  }
  auto raw = base64Decode(line);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key; the copies below rely on this size.
  if (!raw.ok() || raw->size() != 42) return Error::New("public key: not a minisign public key");
  if (raw->compare(0, 2, "Ed") != 0) return Error::New("public key: unsupported algorithm");
  PublicKey pk;
  std::memcpy(pk.keyId.data(), raw->data() + 2, 8);
  std::memcpy(pk.key.data(), raw->data() + 10, 32);
  return pk;
}

Result<Signature> parseSignature(std::string_view text) {
  if (trimSpaceASCII(text).empty()) return Error::New("signature: empty signature file");
  const std::string file = fileText(text);
  const auto ls = lines(file);
  if (ls.size() < 4 || !startsWith(ls[0], kUntrusted) || !startsWith(ls[2], kTrusted))
    return Error::New("signature: not a minisign signature file");
  auto sig = base64Decode(trimSpaceASCII(ls[1]));
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!sig.ok() || sig->size() != 74) return Error::New("signature: malformed signature line");
  const std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg != "Ed" && alg != "ED") return Error::New("signature: unsupported algorithm " + goQuoteJSON(alg));
  auto global = base64Decode(trimSpaceASCII(ls[3]));
  if (!global.ok() || global->size() != 64) return Error::New("signature: malformed trusted comment signature");
  Signature s;
  s.prehashed = alg == "ED";
  std::memcpy(s.keyId.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  // Kept byte for byte, without trimming, because the global signature covers the comment exactly
  // as written.
  s.trustedComment = std::string(ls[2].substr(kTrusted.size()));
  std::memcpy(s.globalSignature.data(), global->data(), 64);
  return s;
}

// Holds its own copies of the key and signature, so the caller's may go away after start(). The
// hash is initialised and used only for the prehashed form.
struct Verifier::State {
  PublicKey key;
  Signature sig;
  crypto_generichash_state hash;
  std::string message;  // the legacy form's whole message
  bool tooLarge = false;
};

Verifier::Verifier(std::unique_ptr<State> s) : s_(std::move(s)) {}
Verifier::Verifier(Verifier&&) noexcept = default;
Verifier& Verifier::operator=(Verifier&&) noexcept = default;
Verifier::~Verifier() = default;

Result<Verifier> Verifier::start(const PublicKey& key, const Signature& sig) {
  if (!sodiumReady()) return Error::New("signature: crypto library unavailable");
  // Compared first so that a signature by another key is reported with both ids, not as a failed
  // comment check.
  if (sodium_memcmp(key.keyId.data(), sig.keyId.data(), 8) != 0)
    return Error::New("signature: made with another key (" + keyIdText(sig.keyId) + ", expected " +
                      keyIdText(key.keyId) + ")");
  // The global signature covers the file's signature followed by the trusted
  // comment, so the comment cannot be swapped without the secret key.
  std::string signedComment(reinterpret_cast<const char*>(sig.signature.data()), 64);
  signedComment += sig.trustedComment;
  if (crypto_sign_verify_detached(sig.globalSignature.data(), bytes(signedComment), signedComment.size(),
                                  key.key.data()) != 0)
    return Error::New("signature: trusted comment verification failed");
  auto s = std::make_unique<State>();
  s->key = key;
  s->sig = sig;
  // Unkeyed, with the 64-byte output length that finish() must ask for again.
  if (sig.prehashed) crypto_generichash_init(&s->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  return Verifier(std::move(s));
}

void Verifier::update(std::string_view data) {
  if (s_->sig.prehashed) {
    crypto_generichash_update(&s_->hash, bytes(data), data.size());
    return;
  }
  // The flag has to stick: the message is emptied here, so without it a later small piece would
  // fit again and start a message that lacks its beginning. A message of exactly kMaxLegacyMessage
  // bytes is still accepted.
  if (s_->tooLarge || s_->message.size() + data.size() > kMaxLegacyMessage) {
    s_->tooLarge = true;
    s_->message.clear();
    return;
  }
  s_->message.append(data);
}

// Call it once, after the last update(): finalising the hash ends its use. With no update() at
// all, the empty message is what gets checked.
Error Verifier::finish() {
  int bad;
  if (s_->sig.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&s_->hash, digest, sizeof digest);
    bad = crypto_sign_verify_detached(s_->sig.signature.data(), digest, sizeof digest, s_->key.key.data());
  } else {
    if (s_->tooLarge) return Error::New("signature: file too large for a legacy signature");
    bad = crypto_sign_verify_detached(s_->sig.signature.data(), bytes(s_->message), s_->message.size(),
                                      s_->key.key.data());
  }
  if (bad != 0) return Error::New("signature: verification failed");
  return {};
}

Error verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  auto v = Verifier::start(key, sig);
  if (!v.ok()) return v.error();
  v->update(data);
  return v->finish();
}

Error verifyFile(const PublicKey& key, const Signature& sig, const std::filesystem::path& file) {
  auto v = Verifier::start(key, sig);
  if (!v.ok()) return v.error();
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return Error::New("signature: cannot open " + file.string());
  std::vector<char> buf(std::size_t{1} << 20);
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) v->update(std::string_view(buf.data(), n));
  // fread returns 0 at the end of the file and on an error alike, so ferror must be asked before
  // the file is closed. Otherwise a file read only in part would be reported as a bad signature.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return Error::New("signature: cannot read " + file.string());
  return v->finish();
}

bool trustedCommentNamesVersion(std::string_view comment, std::string_view version) {
  // Trailing blanks in the comment yield an empty word, which would equal an empty version.
  if (version.empty()) return false;
  std::size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < comment.size() && comment[end] != ' ' && comment[end] != '\t') ++end;
    std::string_view word = comment.substr(i, end - i);
    i = end;
    // The prefixes come off in this order, so "version:v1.2.0" names "1.2.0" too. Pass `version`
    // without its "v": the word "v1.2.0" is reduced to "1.2.0" and would not equal "v1.2.0".
    if (startsWith(word, "version:")) word.remove_prefix(8);
    if (startsWith(word, "v")) word.remove_prefix(1);
    if (word == version) return true;
  }
  return false;
}

}  // namespace tollvane::base::minisign
