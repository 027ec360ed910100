/*
 * Undoes gzip and deflate content encodings with zlib, piece by piece or for a whole body under a
 * size limit. BodyDecoder::New maps an encoding name to a decoder, which keeps back the first
 * bytes until it can choose how to start zlib and then inflates pieces as they arrive. finish must
 * follow the last write, since only it reports a stream that was cut short. decodeBody runs that
 * sequence over a body in memory, and contentEncodingOf builds the encoding name from the headers.
 */
#include "sdk/sanitizer/body_decode.h"

#include <zlib.h>

#include <cstring>

#include "base/gofmt.h"
#include "base/strings.h"

namespace tollvane::sanitizer {

namespace {

enum class Format { Gzip, Deflate };

// One zlib inflate stream. For "deflate" the first two bytes decide between
// the zlib wrapper and raw deflate, so they are gathered before starting.
class ZlibDecoder final : public BodyDecoder {
 public:
  // inflateInit2 reads the allocator fields of z_; zeroed, they select zlib's own allocators.
  explicit ZlibDecoder(Format format) : format_(format) { std::memset(&z_, 0, sizeof z_); }
  ~ZlibDecoder() override {
    if (started_) inflateEnd(&z_);
  }

  base::Result<std::string> write(std::string_view piece) override {
    if (!started_) {
      head_.append(piece);
      // A gzip body arriving as 4 and then 20 bytes gives an empty string first, then starts with
      // all 24.
      const std::size_t need = format_ == Format::Gzip ? 10 : 2;
      if (head_.size() < need) return std::string();
      // start() looks at head_, so it has to run before head_ is moved away.
      if (auto err = start(); !err.ok()) return err;
      std::string head = std::move(head_);
      head_.clear();
      return inflateSome(head);
    }
    return inflateSome(piece);
  }

  base::Result<std::string> finish() override {
    if (!started_) {
      if (head_.empty() && format_ == Format::Deflate) return unexpectedEOF();
      // No bytes at all give "EOF", 1 to 9 bytes "unexpected EOF".
      if (format_ == Format::Gzip && head_.size() < 10)
        return base::Error::New(head_.empty() ? "EOF" : "unexpected EOF");
      // A lone deflate byte gets here; head_[1] is then the string's terminating zero. One byte
      // cannot hold a whole deflate stream, so the result is an error.
      if (auto err = start(); !err.ok()) return err;
      std::string head = std::move(head_);
      head_.clear();
      auto out = inflateSome(head);
      if (!out) return out;
      if (!ended_) return unexpectedEOF();
      return out;
    }
    if (!ended_) return unexpectedEOF();
    return std::string();
  }

 private:
  static base::Error unexpectedEOF() { return base::Error::New("unexpected EOF"); }

  base::Error start() {
    int windowBits = 15;
    if (format_ == Format::Gzip) {
      // Only the fixed header is checked here; zlib reads the rest.
      if (static_cast<unsigned char>(head_[0]) != 0x1f || static_cast<unsigned char>(head_[1]) != 0x8b || head_[2] != 8)
        return base::Error::New("gzip: invalid header");
      windowBits = 16 + 15;
    } else {
      const auto cmf = static_cast<unsigned char>(head_[0]);
      const auto flg = static_cast<unsigned char>(head_[1]);
      // For 0x78 0x9c the method is 8, the window code 7, 0x789c = 30876 = 31 * 996 and the
      // dictionary bit is clear, so windowBits is 15. If one test fails, the bytes are taken as
      // raw deflate, which zlib selects by a negative value.
      const bool zlibHeader = (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0 && !(flg & 0x20);
      windowBits = zlibHeader ? 15 : -15;
    }
    if (inflateInit2(&z_, windowBits) != Z_OK) return base::Error::New("zlib: cannot start decoder");
    started_ = true;
    return {};
  }

  base::Result<std::string> inflateSome(std::string_view in) {
    std::string out;
    if (in.empty()) return out;
    if (ended_) {
      // Bytes after a deflate stream are ignored; after a gzip member they
      // must be the next member.
      if (format_ == Format::Deflate) return out;
      // The reset keeps the gzip mode, so zlib expects a full header again. Clearing ended_ makes
      // finish report a next member that is cut short.
      inflateReset(&z_);
      ended_ = false;
    }
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    char buf[16384];
    while (true) {
      z_.next_out = reinterpret_cast<Bytef*>(buf);
      z_.avail_out = sizeof buf;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      out.append(buf, sizeof buf - z_.avail_out);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        if (format_ == Format::Deflate || z_.avail_in == 0) return out;
        inflateReset(&z_);
        ended_ = false;
        continue;
      }
      // Z_BUF_ERROR only means that no progress was possible. Output of exactly 16384 bytes leaves
      // avail_out at 0, so the loop asks once more in case zlib holds further bytes, and that call
      // may end this way.
      if (rc == Z_BUF_ERROR || (rc == Z_OK && z_.avail_in == 0 && z_.avail_out != 0)) return out;
      if (rc != Z_OK) {
        const char* what = z_.msg ? z_.msg : "corrupt input";
        if (format_ == Format::Gzip && rc == Z_DATA_ERROR && std::strstr(what, "header")) {
          return base::Error::New("gzip: invalid header");
        }
        return base::Error::New(std::string(format_ == Format::Gzip ? "gzip: " : "flate: ") + what);
      }
    }
  }

  Format format_;
  z_stream z_;
  bool started_ = false;
  bool ended_ = false;
  std::string head_;
};

}  // namespace

base::Result<std::unique_ptr<BodyDecoder>> BodyDecoder::New(std::string_view encoding) {
  // " GZIP " is accepted, while a list such as "gzip, deflate" matches no name and is refused.
  const std::string e = base::toLowerASCII(base::trimSpaceASCII(encoding));
  if (e == "gzip" || e == "x-gzip") return std::unique_ptr<BodyDecoder>(std::make_unique<ZlibDecoder>(Format::Gzip));
  if (e == "deflate") return std::unique_ptr<BodyDecoder>(std::make_unique<ZlibDecoder>(Format::Deflate));
  return base::Error::New("unsupported content-encoding " + base::quote(encoding));
}

base::Result<std::string> decodeBody(std::string_view encoding, std::string_view body, std::int64_t limit) {
  auto decoder = BodyDecoder::New(encoding);
  if (!decoder) return decoder.error();
  std::string out;
  const auto tooBig = [limit] {
    return base::Error::New(base::goSprintf("decoded body exceeds %d bytes — refusing", {limit}));
  };
  // Fed in slices so that a small body that inflates enormously is stopped
  // soon after it passes the limit, not once it is all in memory.
  constexpr std::size_t kSlice = 64 * 1024;
  for (std::size_t off = 0; off < body.size(); off += kSlice) {
    auto part = (*decoder)->write(body.substr(off, kSlice));
    if (!part) return part.error();
    out.append(*part);
    // Exactly `limit` bytes pass. Deflate expands at most about 1032 times, so one slice can add
    // some 64 MiB before this check sees it.
    if (static_cast<std::int64_t>(out.size()) > limit) return tooBig();
  }
  auto last = (*decoder)->finish();
  if (!last) return last.error();
  out.append(*last);
  if (static_cast<std::int64_t>(out.size()) > limit) return tooBig();
  return out;
}

std::string contentEncodingOf(const base::http::Headers& headers) {
  std::string list;
  for (const std::string& line : headers.values("Content-Encoding")) {
    const std::string_view value = base::trimSpaceASCII(line);
    if (value.empty()) continue;
    if (!list.empty()) list.append(", ");
    list.append(value);
  }
  return list;
}

}  // namespace tollvane::sanitizer
