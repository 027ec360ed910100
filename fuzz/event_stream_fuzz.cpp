// The line reader under every streamed reply (event streams and the
// diagnostics chat's line-delimited JSON): a body cut into arbitrary pieces,
// with any line limit, must come back as the same bytes, line by line, or
// stop with the one error that says a line is too long. The first input byte
// picks the limit, the second the way the body is cut, the third whether the
// transfer fails at the end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/http.h"

namespace {

using namespace tollvane;

class PiecewiseStream : public base::http::ResponseStream {
 public:
  PiecewiseStream(std::string_view body, std::uint32_t seed, bool failAtEnd)
      : body_(body), seed_(seed | 1), failAtEnd_(failAtEnd) {}
  int status() const override { return 200; }
  const base::http::Headers& headers() const override { return headers_; }
  const std::string& url() const override { return url_; }
  base::Result<std::size_t> read(char* buf, std::size_t n) override {
    if (off_ == body_.size()) {
      if (failAtEnd_) return base::Error::New("transfer cut");
      return std::size_t{0};
    }
    seed_ ^= seed_ << 13, seed_ ^= seed_ >> 17, seed_ ^= seed_ << 5;
    std::size_t piece = 1 + seed_ % 300;
    piece = std::min({piece, n, body_.size() - off_});
    body_.copy(buf, piece, off_);
    off_ += piece;
    return piece;
  }
  void close() override { off_ = body_.size(); }

 private:
  std::string_view body_;
  std::uint32_t seed_;
  bool failAtEnd_;
  std::size_t off_ = 0;
  base::http::Headers headers_;
  std::string url_ = "http://127.0.0.1/stream";
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "event stream reader: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t maxLen = 1 + data[0];
  const std::uint32_t seed = data[1] * 2654435761u;
  const bool failAtEnd = data[2] & 1;
  const std::string_view body(reinterpret_cast<const char*>(data) + 3, size - 3);

  PiecewiseStream stream(body, seed, failAtEnd);
  std::size_t off = 0;
  while (true) {
    auto line = stream.readLine(maxLen);
    // Where the next line would end, and so whether it fits the limit.
    const std::size_t nl = body.find('\n', off);
    const std::size_t next = nl == std::string_view::npos ? body.size() - off : nl + 1 - off;
    if (!line.ok()) {
      if (base::is(line.error(), base::http::ErrLineTooLong)) {
        if (next <= maxLen) fail("a line within the limit was refused");
        return 0;
      }
      if (!failAtEnd) fail("an error from a body that had none");
      if (nl != std::string_view::npos) fail("the transfer's failure hid whole lines");
      if (next > maxLen) fail("a line over the limit was not refused");
      return 0;
    }
    if (line->empty()) {
      if (off != body.size()) fail("the end came before the body did");
      if (failAtEnd) fail("a failed transfer read as a clean end");
      return 0;
    }
    if (line->size() > maxLen) fail("a line over the limit came back");
    if (body.substr(off, line->size()) != *line) fail("the line is not the body's bytes");
    if (line->size() != next) fail("the line did not end at the line feed");
    off += line->size();
  }
}
